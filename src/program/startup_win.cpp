#include "program/startup_win.h"

#include "app/app_state.h"
#include "app/settings_win.h"
#include "app/toolkit_win.h"
#include "app/ui_tasks_win.h"
#include "ui/main_window_win.h"

#include <objbase.h>

namespace snapmoth {
namespace {

std::wstring temporaryDirectory() {
    std::wstring dir = toolkit::Environ(L"tmp");
    return dir.empty() ? toolkit::Environ(L"temp") : dir;
}

int messageLoop(HWND mainWindow) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(mainWindow, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace

int Main() {
    if (toolkit::PrevInstance()) {
        toolkit::AppActivate(toolkit::kAppTitle);
        return 0;
    }
    OleInitialize(nullptr);
    // This thread owns every window; the workers' reports come to it through this channel.
    ui_task::Open();

    AppState state;
    state.TempDir = temporaryDirectory();
    modRegistre::RegistrySettingsStore store;
    static_cast<Settings&>(state) = LoadSettings(store);
    StoredSettings settings(state, store);

    MainWindow frmMain(state, settings);
    frmMain.Form_Load();
    return messageLoop(frmMain.hwnd());
}

}  // namespace snapmoth
