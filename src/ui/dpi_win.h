// The screen's dots per inch, as the windows are laid out. The per-monitor functions came with
// Windows 10 version 1607; they are looked up at run time, and older Windows gets the system DPI
// and the frame sizes of the system DPI.
#pragma once

#include <windows.h>

namespace snapmoth {

UINT SystemDpi();
UINT DpiOfWindow(HWND window);

// The size of a window's frame (caption, borders) around its client area at dpi.
SIZE FrameSize(DWORD style, DWORD exStyle, UINT dpi);

}  // namespace snapmoth
