// The rows of a frame file of 24 bits made from the rows of a 32-bit grab, the screen's own
// layout, which reads fastest from the display.
#pragma once

#include <cstddef>
#include <cstdint>

namespace snapmoth {

// Packs rows of width pixels of 4 bytes (blue, green, red, unused), fromStride bytes apart, into
// rows of 3 bytes a pixel (blue, green, red), toStride bytes apart, each padded with zeros after
// its pixels up to toStride. toStride is at least 3 * width.
void PackRowsTo24Bits(const std::uint8_t* from, std::size_t fromStride, std::uint8_t* to, std::size_t toStride,
                      std::size_t width, std::size_t rows);

}  // namespace snapmoth
