#include "ui/tray_icon_win.h"

#include <algorithm>

namespace snapmoth {
namespace {

UINT taskbarCreatedMessage() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

}  // namespace

void TrayIcon::add(HWND owner, HICON icon, std::wstring_view tip) {
    taskbarCreatedMessage();
    record_ = {};
    // The first version of the record: the shell then reports mouse messages in lParam.
    record_.cbSize = NOTIFYICONDATAW_V1_SIZE;
    record_.hWnd = owner;
    record_.uID = 0;
    record_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record_.uCallbackMessage = kCallbackMessage;
    record_.hIcon = icon;
    const std::size_t length = std::min(tip.size(), std::size(record_.szTip) - 1);
    std::copy_n(tip.data(), length, record_.szTip);
    wanted_ = true;
    Shell_NotifyIconW(NIM_ADD, &record_);
}

void TrayIcon::remove() {
    if (!wanted_) return;
    wanted_ = false;
    Shell_NotifyIconW(NIM_DELETE, &record_);
}

bool TrayIcon::handleShellRestart(UINT message) {
    if (message != taskbarCreatedMessage()) return false;
    if (wanted_) Shell_NotifyIconW(NIM_ADD, &record_);
    return true;
}

}  // namespace snapmoth
