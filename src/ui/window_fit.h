// Where a window goes on its monitor: inside the work area (the screen without the task bar),
// shrunk when its layout at the monitor's DPI would not fit there.
#pragma once

namespace snapmoth {

struct PixelSize {
    int width = 0;
    int height = 0;
    friend constexpr bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A shrunk window keeps this much of its size at least; below it the texts would be unreadable.
inline constexpr unsigned kSmallestLayoutDpi = 48;

// The DPI to lay a window out at: the monitor's dpi when the client area of clientTwips, with
// the frame around it (drawn by the system at the monitor's DPI), fits the work area; else the
// largest smaller DPI at which it does (and kSmallestLayoutDpi when none does).
unsigned FittingDpi(PixelSize clientTwips, PixelSize frame, PixelSize workArea, unsigned dpi);

// The window moved, as little as it takes, to lie inside the work area; one larger than the work
// area keeps its top left corner (and so its caption) inside.
PixelRect PlaceInside(PixelRect window, PixelRect workArea);

}  // namespace snapmoth
