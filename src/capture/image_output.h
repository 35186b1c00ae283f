// The end of an image capture: the grab saved as the capture file and opened in the image
// program, which is looked for first when the configured one is not on disk.
#pragma once

#include "app/app_state.h"
#include "capture/save_picture.h"

#include <windows.h>

namespace snapmoth {

void OutputImage(AppState& state, PictureSaver& saver, IPictureDisp* picture, HWND owner);

}  // namespace snapmoth
