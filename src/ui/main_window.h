// frmMain, the program's one permanent window: the settings panel, host of the tray icon, the
// popup menu, the timers and the hidden picture buffers. It lives as long as the process.
#pragma once

#include "app/app_state.h"
#include "ui/base_window.h"

#include <windows.h>

namespace snapmoth {

class MainWindow : public BaseWindow<MainWindow> {
public:
    static constexpr const wchar_t* kTitle = L"Snapmoth";

    explicit MainWindow(AppState& state);

    // Creates the window and shows it or leaves it hidden, as ShowAtStart says.
    void Form_Load();

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    AppState& state_;
};

}  // namespace snapmoth
