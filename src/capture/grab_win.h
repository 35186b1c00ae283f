// Grabbing the screen or a window into a picture object that owns its bitmap and palette.
#pragma once

#include "app/handles_win.h"

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <wrl/client.h>

#include <string>
#include <utility>

namespace snapmoth {

// The standard OLE picture of type bitmap, with the bitmap and palette it shows: releasing it
// deletes both. The handles are held here rather than handed to the OLE picture, because Wine's
// picture deletes only the bitmap where Windows' deletes the palette too; a grab per video frame
// on a 256-colour display would leak a palette each time.
class Picture {
public:
    Picture() = default;
    Picture(Picture&&) noexcept = default;
    Picture& operator=(Picture&& other) noexcept {
        Picture taken(std::move(other));
        swap(taken);
        return *this;  // the previous picture goes with `taken`, released before its handles
    }

    IPictureDisp* Get() const { return picture_.Get(); }
    explicit operator bool() const { return picture_ != nullptr; }

private:
    friend Picture PictureFromBitmap(UniqueBitmap bitmap, UniquePalette palette);
    void swap(Picture& other) noexcept {
        std::swap(bitmap_, other.bitmap_);
        std::swap(palette_, other.palette_);
        std::swap(picture_, other.picture_);
    }

    UniqueBitmap bitmap_;
    UniquePalette palette_;
    Microsoft::WRL::ComPtr<IPictureDisp> picture_;  // declared last: released before the handles
};

// Wraps the handles into a picture that owns them from now on (the palette may be none).
Picture PictureFromBitmap(UniqueBitmap bitmap, UniquePalette palette);

// Copies the width x height rectangle at (left, top) of the window's device context: the
// client area, or the whole window with frame and title bar. On a 256-colour palette device the
// picture carries a palette made from the system palette at the moment of the grab.
Picture PictureOfWindowArea(HWND window, bool clientOnly, int left, int top, int width, int height);

// The whole primary display.
Picture PictureOfScreen();

// The whole foreground window, frame and title bar included; none when there is no foreground
// window or its rectangle is empty.
Picture PictureOfForegroundWindow();

// The window's title: as many characters as its reported length, unused ones left NUL.
std::wstring WindowTitle(HWND window);

}  // namespace snapmoth
