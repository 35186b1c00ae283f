// A grabbed picture's pixel rows as GetDIBits hands them out, for the writers of the image file
// formats: 24-bit blue-green-red pixels, or 8-bit indexes into a colour table.
#pragma once

#include "capture/bmp_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace snapmoth {

struct ImageRows {
    BmpLayout layout;                          // bottom-up rows for a positive height, as in a BMP file
    std::span<const std::byte> colourTable;    // RGBQUAD entries (blue, green, red, 0), for 8 bits
    std::span<const std::uint8_t> pixels;

    std::uint32_t width() const { return static_cast<std::uint32_t>(layout.width); }
    std::uint32_t height() const { return static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(layout.height))); }
    // True for the two kinds the writers take, with every row there.
    bool usable() const {
        return layout.pixelBytes != 0 && (layout.bitCount == 24 || layout.bitCount == 8) &&
               pixels.size() >= layout.pixelBytes && (layout.bitCount == 24 || colourTable.size() % 4 == 0);
    }
    // Row y counted from the top of the picture.
    const std::uint8_t* rowFromTop(std::uint32_t y) const {
        const std::uint32_t stored = layout.height > 0 ? height() - 1 - y : y;
        return pixels.data() + static_cast<std::size_t>(stored) * layout.rowBytes;
    }
    // Colour i of the table as blue, green, red; black beyond its end.
    void colour(std::size_t i, std::uint8_t bgr[3]) const {
        for (std::size_t c = 0; c < 3; ++c)
            bgr[c] = 4 * i + c < colourTable.size() ? static_cast<std::uint8_t>(colourTable[4 * i + c]) : 0;
    }
};

}  // namespace snapmoth
