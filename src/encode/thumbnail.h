// The indicator's preview of the frame being encoded: a small copy of the output buffer, made on
// the scaler that drew the frame, without GDI, so that no drawing object crosses threads.
#pragma once

#include "capture/bmp_file.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace snapmoth {

struct Rgb {
    std::uint8_t blue = 0, green = 0, red = 0;
};

// The rows of a bottom-up BI_RGB bitmap: 24 bits, or 8 bits through its colour table.
struct BitmapRows {
    BmpLayout layout;
    std::span<const std::uint8_t> pixels;      // layout.pixelBytes
    std::span<const std::uint8_t> colourTable;  // RGBQUADs, for 8 bits
};

// Scales from to the thumbnail's layout (24 bits, bottom-up) by taking the nearest pixel, rows
// and columns dropped rather than averaged: averaging a full screen into a thumbnail costs more
// than the rest of a frame's encoding. Nothing is written when from is not a bitmap of 8 or 24
// bits whose bytes it holds.
void MakeThumbnail(const BitmapRows& from, const BmpLayout& thumbnail, std::vector<std::uint8_t>& into);

}  // namespace snapmoth
