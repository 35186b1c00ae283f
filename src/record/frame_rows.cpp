#include "record/frame_rows.h"

#include <bit>
#include <cstring>

namespace snapmoth {
namespace {

static_assert(std::endian::native == std::endian::little, "pixels are read and written as little-endian words");

std::uint32_t load(const std::uint8_t* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

void store(std::uint8_t* p, std::uint32_t word) { std::memcpy(p, &word, sizeof word); }

void packRow(const std::uint8_t* from, std::uint8_t* to, std::size_t width) {
    // Four pixels make three words.
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4, from += 16, to += 12) {
        const std::uint32_t a = load(from) & 0xffffff;
        const std::uint32_t b = load(from + 4) & 0xffffff;
        const std::uint32_t c = load(from + 8) & 0xffffff;
        const std::uint32_t d = load(from + 12) & 0xffffff;
        store(to, a | b << 24);
        store(to + 4, b >> 8 | c << 16);
        store(to + 8, c >> 16 | d << 8);
    }
    for (; x < width; ++x, from += 4, to += 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
}

}  // namespace

void PackRowsTo24Bits(const std::uint8_t* from, std::size_t fromStride, std::uint8_t* to, std::size_t toStride,
                      std::size_t width, std::size_t rows) {
    const std::size_t pixelBytes = 3 * width;
    for (std::size_t row = 0; row < rows; ++row, from += fromStride, to += toStride) {
        packRow(from, to, width);
        std::memset(to + pixelBytes, 0, toStride - pixelBytes);
    }
}

}  // namespace snapmoth
