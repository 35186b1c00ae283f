// PNG, JPEG, GIF and TIFF files of a grabbed picture, written by the Windows Imaging Component
// (Windows 7 and later; Wine has it too).
#pragma once

#include "capture/image_file.h"
#include "capture/image_rows.h"

#include <string>

namespace snapmoth {

// Writes the file, replacing one of that name; false when it could not be written whole (then
// no file is left). GIF takes at most 256 colours: a true-colour picture gets a palette made for
// it. For the other types the call fails.
bool WriteWicFile(const std::wstring& path, ImageFileType type, const ImageRows& picture);

}  // namespace snapmoth
