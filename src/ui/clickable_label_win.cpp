#include "ui/clickable_label_win.h"

#include "app/handles_win.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace snapmoth {
namespace {

// A clickable label works from the keyboard as a button does: it shows a focus rectangle around
// its text while it has the focus, and Space or Enter clicks it (the STN_CLICKED a mouse click
// sends). The dialog keys of the form's message loop leave those two keys to it.
bool isClickKey(WPARAM key) { return key == VK_SPACE || key == VK_RETURN; }
bool isClickCharacter(WPARAM character) { return character == L' ' || character == L'\r'; }

bool isClickKeyMessage(const MSG* message) {
    if (!message) return false;
    if (message->message == WM_KEYDOWN) return isClickKey(message->wParam);
    if (message->message == WM_CHAR) return isClickCharacter(message->wParam);
    return false;
}

RECT textRectOf(HWND label, HDC dc) {
    RECT client{};
    GetClientRect(label, &client);
    const int length = GetWindowTextLengthW(label);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(label, text.data(), length + 1)));
    RECT measured = client;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    const LONG style = GetWindowLongW(label, GWL_STYLE) & SS_TYPEMASK;
    const LONG width = std::min(measured.right - measured.left, client.right - client.left);
    RECT around = client;
    if (style == SS_CENTER) {
        around.left = client.left + (client.right - client.left - width) / 2;
    } else if (style == SS_RIGHT) {
        around.left = client.right - width;
    }
    around.right = around.left + width;
    around.bottom = std::min(client.bottom, client.top + (measured.bottom - measured.top));
    // One pixel of room around the text, inside the label.
    InflateRect(&around, 1, 1);
    IntersectRect(&around, &around, &client);
    return around;
}

void drawFocusRectangle(HWND label) {
    if (SendMessageW(label, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) return;
    const WindowDc dc(label, GetDC(label));
    if (!dc) return;
    const ScopedSelect font(dc.get(), reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    const RECT around = textRectOf(label, dc.get());
    DrawFocusRect(dc.get(), &around);
}

LRESULT CALLBACK clickableLabel(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    switch (message) {
    case WM_GETDLGCODE: {
        const LRESULT code = DefSubclassProc(window, message, wParam, lParam);
        return isClickKeyMessage(reinterpret_cast<const MSG*>(lParam)) ? code | DLGC_WANTMESSAGE : code;
    }
    case WM_KEYDOWN:
        if (!isClickKey(wParam)) break;
        if (!(lParam & (1 << 30))) {  // not a repeat of a held key
            SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), STN_CLICKED),
                         reinterpret_cast<LPARAM>(window));
        }
        return 0;
    case WM_CHAR:
        if (isClickCharacter(wParam)) return 0;  // handled as a key, no beep
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_UPDATEUISTATE:
        InvalidateRect(window, nullptr, TRUE);
        break;
    case WM_PAINT: {
        const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
        if (GetFocus() == window) drawFocusRectangle(window);
        return result;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, &clickableLabel, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

void MakeClickableLabel(HWND label) { SetWindowSubclass(label, &clickableLabel, 0, 0); }

}  // namespace snapmoth
