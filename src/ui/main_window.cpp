#include "ui/main_window.h"

#include "ui/twips.h"

namespace snapmoth {
namespace {

// Client area of the settings panel, in twips.
constexpr int kClientWidthTwips = 9465;
constexpr int kClientHeightTwips = 8925;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

MainWindow::MainWindow(AppState& state) : state_(state) {}

void MainWindow::Form_Load() {
    const UINT dpi = GetDpiForSystem();
    RECT frame{0, 0, TwipsToPixels(kClientWidthTwips, dpi), TwipsToPixels(kClientHeightTwips, dpi)};
    AdjustWindowRectExForDpi(&frame, kStyle, FALSE, 0, dpi);
    createWindow(L"SnapmothMain", kTitle, kStyle, 0, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                 frame.bottom - frame.top, nullptr);
    if (state_.ShowAtStart) {
        ShowWindow(hwnd(), SW_SHOWNORMAL);
    } else {
        ShowWindow(hwnd(), SW_HIDE);
    }
}

LRESULT MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        ExitProcess(0);
    default:
        return DefWindowProcW(hwnd(), message, wParam, lParam);
    }
}

}  // namespace snapmoth
