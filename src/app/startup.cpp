#include "app/startup.h"

#include "app/app_state.h"
#include "app/mod_registre.h"
#include "app/toolkit.h"
#include "ui/main_window.h"

#include <commctrl.h>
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
        toolkit::AppActivate(MainWindow::kTitle);
        return 0;
    }

    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    OleInitialize(nullptr);

    AppState state;
    state.TempDir = temporaryDirectory();
    modRegistre::RegistrySettingsStore store;
    static_cast<Settings&>(state) = LoadSettings(store);

    MainWindow frmMain(state);
    frmMain.Form_Load();
    return messageLoop(frmMain.hwnd());
}

}  // namespace snapmoth
