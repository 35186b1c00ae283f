// menu_probe.dll: reads an open popup menu from inside the process that shows it. A menu lives in
// its owner's process, so the inspector hooks the popup window's thread with this DLL (Wine then
// loads it into that process) and sends the window the probe message; the hook answers with the
// menu's items, as JSON in UTF-8, through WM_COPYDATA to the window named in wParam.
#include "utf8.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr const wchar_t* kProbeMessage = L"SnapmothTestMenuProbe";

void quote(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

const char* flag(bool on) { return on ? "true" : "false"; }

// The items of menu and, nested, of its submenus. rect: the item's place on the screen while its
// menu is open, else null.
void describe(std::string& out, HMENU menu, int depth) {
    out += '[';
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = static_cast<UINT>(std::size(text) - 1);
        if (i) out += ',';
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) {
            out += "null";
            continue;
        }
        out += "{\"text\":";
        quote(out, toUtf8(text));
        char number[64];
        std::snprintf(number, sizeof number, ",\"id\":%u", info.wID);
        out += number;
        out += ",\"separator\":";
        out += flag((info.fType & MFT_SEPARATOR) != 0);
        out += ",\"checked\":";
        out += flag((info.fState & MFS_CHECKED) != 0);
        out += ",\"grayed\":";
        out += flag((info.fState & MFS_DISABLED) != 0);
        out += ",\"highlighted\":";
        out += flag((info.fState & MFS_HILITE) != 0);
        RECT r{};
        out += ",\"rect\":";
        if (GetMenuItemRect(nullptr, menu, static_cast<UINT>(i), &r)) {
            char place[64];
            std::snprintf(place, sizeof place, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
            out += place;
        } else {
            out += "null";
        }
        out += ",\"submenu\":";
        if (info.hSubMenu && depth < 8) {
            describe(out, info.hSubMenu, depth + 1);
        } else {
            out += "null";
        }
        out += '}';
    }
    out += ']';
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK MenuProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probe = RegisterWindowMessageW(kProbeMessage);
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call && call->message == probe) {
        const HWND popup = call->hwnd;
        const HWND reply = reinterpret_cast<HWND>(call->wParam);
        const HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
        char head[64];
        std::snprintf(head, sizeof head, "{\"hmenu\":%lu,\"items\":",
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(menu)));
        std::string json = head;
        if (menu) {
            describe(json, menu, 0);
        } else {
            json += "null";
        }
        json += '}';
        COPYDATASTRUCT data{};
        data.dwData = probe;
        data.cbData = static_cast<DWORD>(json.size());
        data.lpData = json.data();
        SendMessageW(reply, WM_COPYDATA, reinterpret_cast<WPARAM>(popup), reinterpret_cast<LPARAM>(&data));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
