// A grabbed picture's pixels in the forms image encoders take: top-down rows, of true colour or
// of indexes into the picture's own colours.
#pragma once

#include "capture/image_rows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace snapmoth {

// Top-down rows, each padded to 4 bytes.
struct PixelBuffer {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::vector<std::uint8_t> bytes;
};

// The rows as they are (blue-green-red, or indexes into the picture's colour table), top-down.
PixelBuffer TopDownRows(const ImageRows& picture);

// Blue-green-red rows, top-down, whatever the picture's depth.
PixelBuffer TrueColourRows(const ImageRows& picture);

struct IndexedPixels {
    PixelBuffer indexes;                              // one byte a pixel
    std::vector<std::array<std::uint8_t, 3>> colours; // blue, green, red; in order of first use
};

// A true-colour picture as indexes into its own colours, when it has no more than most of them
// (a palette that loses nothing); nothing otherwise, or for a picture that has a table already.
std::optional<IndexedPixels> OwnColours(const ImageRows& picture, std::size_t most = 256);

}  // namespace snapmoth
