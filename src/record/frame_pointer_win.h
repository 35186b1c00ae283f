// The mouse pointer in a recorded frame: the current cursor drawn where the screen shows it, as
// screen recorders draw it, so that a recording of a click-through shows what was pointed at.
#pragma once

#include "app/thread_sync_win.h"

#include <windows.h>

#include <thread>

namespace snapmoth {

// Used on the recorder's capture thread only. The system is asked where the pointer is on a
// thread of its own, while the capture thread reads the screen: under Wine, asked on the thread
// that reads the screen, it made the C library give back and take anew the memory of the screen's
// bands, faulting in fresh pages for every band (a third more CPU a frame).
class FramePointer {
public:
    FramePointer();
    ~FramePointer();
    FramePointer(const FramePointer&) = delete;
    FramePointer& operator=(const FramePointer&) = delete;

    // Asks where the pointer is now, for the frame being taken.
    void ask();
    // Draws the cursor asked for, its hot spot at the pointer's position, into dc, whose pixel
    // (0, 0) shows the screen's pixel (left, top). Nothing when the cursor is hidden or none.
    void draw(HDC dc, int left, int top);

private:
    struct Shape {
        HCURSOR cursor = nullptr;
        POINT hotSpot{};
    };
    static bool shapeOf(HCURSOR cursor, Shape& shape);
    void run();

    HCURSOR reported_ = nullptr;  // the cursor the system last reported
    Shape shape_;                 // what is drawn for it
    Shape arrow_;                 // the standard arrow, loaded once

    SlimLock lock_;
    SlimCondition changed_;
    unsigned asked_ = 0;     // questions asked so far
    unsigned answered_ = 0;  // the question the answer is for
    bool quit_ = false;
    bool known_ = false;  // the answer's
    CURSORINFO answer_{};
    std::thread thread_;  // last: starts once the rest is there
};

}  // namespace snapmoth
