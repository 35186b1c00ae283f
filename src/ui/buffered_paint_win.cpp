#include "ui/buffered_paint_win.h"

#include "app/handles_win.h"

#include <commctrl.h>

namespace snapmoth {
namespace {

void paintInto(HWND control, HDC screen, const RECT& client) {
    const UniqueDc memory(CreateCompatibleDC(screen));
    const UniqueBitmap buffer(CreateCompatibleBitmap(screen, client.right, client.bottom));
    if (!memory || !buffer) {
        DefSubclassProc(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(screen), PRF_CLIENT);
        return;
    }
    const ScopedSelect select(memory.get(), buffer.get());
    // The background an erase would have given: the colour the parent gives the control.
    const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(control), WM_CTLCOLORSTATIC,
                                                             reinterpret_cast<WPARAM>(memory.get()),
                                                             reinterpret_cast<LPARAM>(control)));
    FillRect(memory.get(), &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
    DefSubclassProc(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.get()), PRF_CLIENT);
    BitBlt(screen, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
}

LRESULT CALLBACK bufferedPaint(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    switch (message) {
    case WM_ERASEBKGND:
        return TRUE;  // the paint covers it all
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC screen = BeginPaint(control, &paint);
        RECT client{};
        GetClientRect(control, &client);
        if (screen && client.right > 0 && client.bottom > 0) paintInto(control, screen, client);
        EndPaint(control, &paint);
        return 0;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(control, &bufferedPaint, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace

void PaintBuffered(HWND control) { SetWindowSubclass(control, &bufferedPaint, 0, 0); }

}  // namespace snapmoth
