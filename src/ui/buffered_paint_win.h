// Controls that repaint without a blank moment: no background erase, and every paint made whole
// off screen first, then put on the screen at once. For controls that change many times a
// second (the indicator's progress and preview), whose erase would show between two pictures.
#pragma once

#include <windows.h>

namespace snapmoth {

// From now on the control paints itself into a bitmap (WM_PRINTCLIENT, over the background its
// parent gives it) and copies that to the screen in one go.
void PaintBuffered(HWND control);

}  // namespace snapmoth
