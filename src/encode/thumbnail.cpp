#include "encode/thumbnail.h"

#include <algorithm>
#include <cstdlib>

namespace snapmoth {

void MakeThumbnail(const BitmapRows& from, const BmpLayout& thumbnail, std::vector<std::uint8_t>& into) {
    const BmpLayout& source = from.layout;
    if (source.pixelBytes == 0 || from.pixels.size() < source.pixelBytes || thumbnail.pixelBytes == 0 ||
        thumbnail.bitCount != 24 || (source.bitCount != 24 && source.bitCount != 8))
        return;
    std::array<Rgb, 256> palette{};
    if (source.bitCount == 8) {
        const std::size_t entries = std::min<std::size_t>(from.colourTable.size() / 4, palette.size());
        for (std::size_t i = 0; i < entries; ++i)
            palette[i] = {from.colourTable[4 * i], from.colourTable[4 * i + 1], from.colourTable[4 * i + 2]};
    }
    into.resize(thumbnail.pixelBytes);
    const std::int64_t fromWidth = source.width, fromHeight = std::abs(source.height);
    const std::int64_t toWidth = thumbnail.width, toHeight = std::abs(thumbnail.height);
    // The source pixel under the centre of each thumbnail pixel; each column's once, rather than a
    // division for every pixel.
    const auto nearest = [](std::int64_t at, std::int64_t from, std::int64_t to) {
        return std::min(from - 1, (2 * at + 1) * from / (2 * to));
    };
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(toWidth));
    for (std::int64_t x = 0; x < toWidth; ++x)
        columns[static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(nearest(x, fromWidth, toWidth));
    for (std::int64_t y = 0; y < toHeight; ++y) {
        const std::int64_t fromY = nearest(y, fromHeight, toHeight);
        const std::uint8_t* row = from.pixels.data() + static_cast<std::size_t>(fromY) * source.rowBytes;
        std::uint8_t* out = into.data() + static_cast<std::size_t>(y) * thumbnail.rowBytes;
        for (const std::uint32_t x : columns) {
            if (source.bitCount == 24) {
                const std::uint8_t* pixel = row + 3 * std::size_t{x};
                out[0] = pixel[0];
                out[1] = pixel[1];
                out[2] = pixel[2];
            } else {
                const Rgb colour = palette[row[x]];
                out[0] = colour.blue;
                out[1] = colour.green;
                out[2] = colour.red;
            }
            out += 3;
        }
    }
}

}  // namespace snapmoth
