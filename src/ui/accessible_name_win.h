// The name (and role) screen readers give a control, through Active Accessibility: the control
// answers WM_GETOBJECT with the system's own accessible object for it, but with the name
// asked of the program at that moment. What the control draws does not change.
//
// Chosen because it works on every Windows since 7 and under Wine: Wine's IAccPropServices
// accepts no annotation (SetHwndPropStr answers E_NOTIMPL), and a hidden label would name only
// controls without text of their own, which buttons are not.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace snapmoth {

struct AccessibleName {
    std::function<std::wstring()> name;  // empty keeps the system's
    long role = 0;                       // ROLE_SYSTEM_...; 0 keeps the system's
    std::wstring shortcut;               // the keyboard shortcut ("Alt+A"); empty keeps the system's
};

// Makes control answer with the name from now on. The caller keeps the name alive as long as
// the control lives.
void AnswerWithName(HWND control, const AccessibleName* name);

// Tells screen readers that the control's name has changed (what it shows, and so what it is
// called): they read the new one, at once when the control or its window has the focus.
void AnnounceNameChange(HWND control);

}  // namespace snapmoth
