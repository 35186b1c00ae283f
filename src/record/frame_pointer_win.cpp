#include "record/frame_pointer_win.h"

namespace snapmoth {

FramePointer::FramePointer() { shapeOf(LoadCursorW(nullptr, IDC_ARROW), arrow_); }

bool FramePointer::shapeOf(HCURSOR cursor, Shape& shape) {
    ICONINFO info{};
    if (!cursor || !GetIconInfo(cursor, &info)) return false;
    // The copies of its bitmaps that GetIconInfo makes are the caller's.
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    shape.cursor = cursor;
    shape.hotSpot = {static_cast<LONG>(info.xHotspot), static_cast<LONG>(info.yHotspot)};
    return true;
}

void FramePointer::draw(HDC dc, int left, int top) {
    CURSORINFO info{};
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info) || !(info.flags & CURSOR_SHOWING) || !info.hCursor) return;
    if (info.hCursor != reported_) {
        reported_ = info.hCursor;
        // Windows draws any process's cursor. Wine keeps a cursor in the process that made it,
        // so another program's (the window under the pointer set it) is drawn as the standard
        // arrow, which is what programs show unless they have a cursor of their own.
        if (!shapeOf(info.hCursor, shape_)) shape_ = arrow_;
    }
    if (!shape_.cursor) return;
    DrawIconEx(dc, info.ptScreenPos.x - shape_.hotSpot.x - left, info.ptScreenPos.y - shape_.hotSpot.y - top,
               shape_.cursor, 0, 0, 0, nullptr, DI_NORMAL);
}

}  // namespace snapmoth
