// A label that works as a link: from the keyboard as a button does, with a focus rectangle
// around its text while it has the focus, and Space or Enter clicking it (the STN_CLICKED a mouse
// click sends). The dialog keys of the form's message loop leave those two keys to it.
#pragma once

#include <windows.h>

namespace snapmoth {

// Makes a STATIC control with SS_NOTIFY clickable from the keyboard, for as long as it lives.
void MakeClickableLabel(HWND label);

}  // namespace snapmoth
