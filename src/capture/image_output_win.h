// The end of an image capture: the grab saved as the capture file and opened in the image
// program, which is looked for first when the configured one is not on disk.
#pragma once

#include "app/app_state.h"
#include "capture/bmp_file_win.h"

#include <windows.h>

namespace snapmoth {

// False when the capture file could not be written (the caller tells the user): then nothing is
// opened, since the old file would show the wrong picture.
bool OutputImage(AppState& state, StoredSettings& settings, PictureSaver& saver, IPictureDisp* picture);

}  // namespace snapmoth
