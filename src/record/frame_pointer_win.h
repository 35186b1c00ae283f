// The mouse pointer in a recorded frame: the current cursor drawn where the screen shows it, as
// screen recorders draw it, so that a recording of a click-through shows what was pointed at.
#pragma once

#include <windows.h>

namespace snapmoth {

// Used on the recorder's capture thread only.
class FramePointer {
public:
    FramePointer();
    FramePointer(const FramePointer&) = delete;
    FramePointer& operator=(const FramePointer&) = delete;

    // Draws the current cursor, its hot spot at the pointer's position, into dc, whose pixel
    // (0, 0) shows the screen's pixel (left, top). Nothing when the cursor is hidden or none.
    void draw(HDC dc, int left, int top);

private:
    struct Shape {
        HCURSOR cursor = nullptr;
        POINT hotSpot{};
    };
    static bool shapeOf(HCURSOR cursor, Shape& shape);

    HCURSOR reported_ = nullptr;  // the cursor the system last reported
    Shape shape_;                 // what is drawn for it
    Shape arrow_;                 // the standard arrow, loaded once
};

}  // namespace snapmoth
