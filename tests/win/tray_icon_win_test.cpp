// The notification-area icon as Wine's tray window shows it: added once, added again when a
// restarted shell announces itself, removed by the program itself while it still runs.
// (Wine also drops the icons of a process that ends, so only a test inside a live process can
// tell that the program removes its own.)
#include "ui/tray_icon_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace snapmoth {
namespace {

// With no XEmbed tray, Wine's explorer shows each icon as a child window of "Wine System Tray".
int iconsShown() {
    const HWND tray = FindWindowW(nullptr, L"Wine System Tray");
    if (!tray || !IsWindowVisible(tray)) return 0;
    int count = 0;
    for (HWND child = GetWindow(tray, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (std::wstring(name) == L"__winex11_tray_icon" && IsWindowVisible(child)) ++count;
    }
    return count;
}

struct Owner {
    Owner() {
        window = CreateWindowExW(0, L"STATIC", L"tray icon test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    }
    ~Owner() { DestroyWindow(window); }
    HWND window;
};

TEST(TrayIcon, ShowsOnceIsRemovedByTheProgramAndComesBackAfterAShellRestartOnlyWhileWanted) {
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    const Owner owner;
    ASSERT_TRUE(owner.window);
    const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    const int before = iconsShown();

    TrayIcon tray;
    tray.add(owner.window, icon, L"Shot2Still");
    EXPECT_EQ(iconsShown(), before + 1);

    // The shell is still there: adding again must not show a second icon.
    EXPECT_TRUE(tray.handleShellRestart(taskbarCreated));
    EXPECT_EQ(iconsShown(), before + 1);
    EXPECT_FALSE(tray.handleShellRestart(WM_MOUSEMOVE));

    // A restarted shell has forgotten the icon: the notice brings it back.
    NOTIFYICONDATAW forgotten{};
    forgotten.cbSize = NOTIFYICONDATAW_V1_SIZE;
    forgotten.hWnd = owner.window;
    forgotten.uID = 0;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &forgotten));
    ASSERT_EQ(iconsShown(), before);
    EXPECT_TRUE(tray.handleShellRestart(taskbarCreated));
    EXPECT_EQ(iconsShown(), before + 1);

    tray.remove();
    EXPECT_EQ(iconsShown(), before);
    EXPECT_TRUE(tray.handleShellRestart(taskbarCreated));
    EXPECT_EQ(iconsShown(), before) << "an icon no longer wanted came back";
}

}  // namespace
}  // namespace snapmoth
