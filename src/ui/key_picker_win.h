// frmKey, the hotkey picker: the user presses the wanted key, sees its name and its place on a
// board of special keys, and applies it or undoes. Modal, loaded anew each time it opens.
#pragma once

#include "app/app_state.h"
#include "ui/accessible_name_win.h"
#include "ui/base_window_win.h"
#include "ui/layout_builder_win.h"
#include "ui/layouts.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>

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
    void giveButtonsAccessLetters();
    void nameControlsForScreenReaders();
    // Every key the picker's windows receive comes here, dialog keys included.
    bool routeKeyboard(const MSG& message);
    // Alt with a button's access letter: the button's click, never a key to pick.
    bool clickByAccessKey(const MSG& message);
    void ShowPressedKey(std::int16_t code);
    // The look of the picker before any key was pressed: the edited code, Apply disabled.
    void showNoKeyPressed();
    void cmdApply_Click();
    void cmdUndo_Click();
    void close();

    AppState& state_;
    std::function<void()> onApplied_;
    ControlSet<KeyControl> controls_;
    AccessibleName formName_;
    std::uint16_t applyKey_ = 0, undoKey_ = 0;  // the virtual keys Alt clicks the buttons with
    std::optional<std::int16_t> candidate_;     // the key pressed last; none before the first
    // Alt's own press shows MENU as the candidate; when it turns out to begin Alt with an access
    // letter, the candidate it replaced comes back.
    bool altShown_ = false;
    std::optional<std::int16_t> beforeAlt_;
    bool closed_ = false;
};

}  // namespace snapmoth
