// ZSoft PCX files (version 5) of a grabbed picture, run-length encoded as the format always is:
// 24-bit pictures as three planes of red, green and blue a row, 8-bit ones as one plane of
// indexes with the 256-colour palette after the pixels.
#pragma once

#include "capture/image_rows.h"

#include <cstdint>
#include <vector>

namespace snapmoth {

// The whole file; empty when the picture is no usable one or is wider or taller than 65535.
std::vector<std::uint8_t> PcxFile(const ImageRows& picture);

}  // namespace snapmoth
