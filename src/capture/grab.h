// Grabbing the screen or a window into a picture object that owns its bitmap and palette.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <wrl/client.h>

#include <string>

namespace snapmoth {

// The standard OLE picture of type bitmap; releasing it deletes its bitmap and palette.
using Picture = Microsoft::WRL::ComPtr<IPictureDisp>;

// Wraps the handles into a picture that owns them from now on (the palette may be null).
Picture PictureFromBitmap(HBITMAP bitmap, HPALETTE palette);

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
