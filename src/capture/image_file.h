// The format of the image capture file: the one its extension names.
#pragma once

#include <cstdint>

namespace snapmoth {

enum class ImageFileType { Bmp, Png, Jpeg, Pcx, Targa, Gif, Tiff };

// For FormatImg 0 to 6, in the order of the extension list (".BMP", ".PNG", ".JPG", ".PCX",
// ".TGA", ".GIF", ".TIF"); any other index names no extension, and its file stays a bitmap.
ImageFileType ImageFileTypeOf(std::int16_t imageFormat);

}  // namespace snapmoth
