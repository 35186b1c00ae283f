// The headers of a Windows BMP file for pixel rows as GetDIBits hands them out, so that a picture
// is saved with one write for the headers and one for the pixels, without copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace snapmoth {

// The shape of the pixel rows of one bitmap. A positive height means rows bottom-up, as GetDIBits
// gives them; a negative one top-down. Rows start on 4-byte boundaries.
struct BmpLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t rowBytes = 0;
    std::uint32_t pixelBytes = 0;  // rowBytes * |height|; 0 when the layout names no bitmap
};

// pixelBytes is 0 for a width below 1, a height of 0, a bit count other than 1, 4, 8, 16, 24 or
// 32, and for pixels too many for a BMP file (which stays below 2 GiB).
BmpLayout BmpLayoutFor(std::int32_t width, std::int32_t height, std::uint16_t bitCount);

// The file header, the 40-byte information header and the colour table that precede the pixel
// rows in the file; the pixels start right after them (bfOffBits is their size: 54 without a
// colour table, 1078 with 256 colours). colourTable holds RGBQUAD entries, 4 bytes each (blue,
// green, red, 0), at most 2^bitCount of them (256 above 8 bits); biClrUsed gives their number.
// The layout is one BmpLayoutFor gave. Empty when it names no bitmap, or when the table is no
// whole number of entries or too long.
std::vector<std::uint8_t> BmpHeaders(const BmpLayout& layout, std::span<const std::byte> colourTable = {});

}  // namespace snapmoth
