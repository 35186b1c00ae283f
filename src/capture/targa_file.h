// Truevision TGA files of a grabbed picture, run-length encoded: 24-bit true colour (image type
// 10), or 8-bit with the picture's colour table (type 9); with the TGA 2.0 footer.
#pragma once

#include "capture/image_rows.h"

#include <cstdint>
#include <vector>

namespace snapmoth {

// The whole file; empty when the picture is no usable one or is wider or taller than 65535.
std::vector<std::uint8_t> TargaFile(const ImageRows& picture);

}  // namespace snapmoth
