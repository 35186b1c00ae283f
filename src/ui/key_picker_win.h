// frmKey, the hotkey picker: the user presses the wanted key, sees its name and its place on a
// board of special keys, and applies it or undoes. Modal, loaded anew each time it opens.
#pragma once

#include "app/app_state.h"
#include "ui/base_window_win.h"
#include "ui/layout_builder_win.h"
#include "ui/layouts.h"

#include <windows.h>

#include <functional>

namespace snapmoth {

class KeyPicker : public BaseWindow<KeyPicker> {
public:
    // onApplied runs after Apply has put the new code into the edited hotkey of the state.
    KeyPicker(AppState& state, std::function<void()> onApplied);

    // Shows the picker over owner for the hotkey EditedHotKey names and returns when it closes.
    void ShowModal(HWND owner);

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void Form_Load();
    void nameControlsForScreenReaders();
    // Every key the picker's windows receive comes here, dialog keys included.
    bool routeKeyboard(const MSG& message);
    void ShowPressedKey(std::int16_t code);
    void cmdApply_Click();
    void cmdUndo_Click();
    void close();

    AppState& state_;
    std::function<void()> onApplied_;
    ControlSet<KeyControl> controls_;
    bool closed_ = false;
};

}  // namespace snapmoth
