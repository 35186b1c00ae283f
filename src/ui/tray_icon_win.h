// The notification-area icon. Its callbacks arrive at the owner as WM_MOUSEMOVE (0x0200) with
// the mouse message in lParam. The wish to show it is kept apart from whether the shell has
// it: when Explorer restarts ("TaskbarCreated") the icon is added again.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string_view>

namespace snapmoth {

class TrayIcon {
public:
    static constexpr UINT kCallbackMessage = WM_MOUSEMOVE;

    TrayIcon() = default;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void add(HWND owner, HICON icon, std::wstring_view tip);
    void remove();

    // Call from the owner's window procedure for every message; true when it was the shell's
    // restart notice (the icon has been added again).
    bool handleShellRestart(UINT message);

private:
    NOTIFYICONDATAW record_{};
    bool wanted_ = false;
};

}  // namespace snapmoth
