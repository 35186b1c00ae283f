#include "record/frame_pointer_win.h"

namespace snapmoth {

FramePointer::FramePointer() : thread_([this] { run(); }) { shapeOf(LoadCursorW(nullptr, IDC_ARROW), arrow_); }

FramePointer::~FramePointer() {
    lock_.lock();
    quit_ = true;
    lock_.unlock();
    changed_.wakeAll();
    thread_.join();
}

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

void FramePointer::run() {
    lock_.lock();
    for (;;) {
        changed_.wait(lock_, [this] { return quit_ || asked_ != answered_; });
        if (quit_) break;
        const unsigned question = asked_;
        lock_.unlock();
        CURSORINFO info{};
        info.cbSize = sizeof info;
        const bool known = GetCursorInfo(&info) != FALSE;
        lock_.lock();
        answer_ = info;
        known_ = known;
        answered_ = question;
        changed_.wakeAll();
    }
    lock_.unlock();
}

void FramePointer::ask() {
    lock_.lock();
    ++asked_;
    lock_.unlock();
    changed_.wakeAll();
}

void FramePointer::draw(HDC dc, int left, int top) {
    lock_.lock();
    changed_.wait(lock_, [this] { return answered_ == asked_; });
    const CURSORINFO info = answer_;
    const bool known = known_;
    lock_.unlock();
    if (!known || !(info.flags & CURSOR_SHOWING) || !info.hCursor) return;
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
