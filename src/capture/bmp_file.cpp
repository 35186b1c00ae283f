// The layout of a BMP file's headers.
#include "capture/bmp_file.h"

#include "app/little_endian.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace snapmoth {
namespace {

constexpr std::size_t kHeadersBytes = 14 + 40;
constexpr std::size_t kLargestColourTable = 256 * 4;
// bfSize is read back as a signed 32-bit number.
constexpr std::uint64_t kLargestPixels =
    std::numeric_limits<std::int32_t>::max() - kHeadersBytes - kLargestColourTable;
constexpr std::uint32_t kBiRgb = 0;

bool isBmpBitCount(std::uint16_t bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

}  // namespace

BmpLayout BmpLayoutFor(std::int32_t width, std::int32_t height, std::uint16_t bitCount) {
    BmpLayout layout{width, height, bitCount, 0, 0};
    if (width <= 0 || height == 0 || !isBmpBitCount(bitCount)) return layout;
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    const auto rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(height)));
    if (rows > kLargestPixels / rowBytes) return layout;
    layout.rowBytes = static_cast<std::uint32_t>(rowBytes);
    layout.pixelBytes = static_cast<std::uint32_t>(rowBytes * rows);
    return layout;
}

std::vector<std::uint8_t> BmpHeaders(const BmpLayout& layout, std::span<const std::byte> colourTable) {
    const std::size_t colours = colourTable.size() / 4;
    const std::size_t mostColours = layout.bitCount <= 8 ? std::size_t{1} << layout.bitCount : 256;
    if (layout.pixelBytes == 0 || colourTable.size() % 4 != 0 || colours > mostColours) return {};

    const std::size_t pixelOffset = kHeadersBytes + colourTable.size();
    std::vector<std::uint8_t> headers(pixelOffset);
    std::uint8_t* file = headers.data();
    file[0] = 'B';
    file[1] = 'M';
    le::put32(file + 2, static_cast<std::uint32_t>(pixelOffset + layout.pixelBytes));
    le::put32(file + 10, static_cast<std::uint32_t>(pixelOffset));  // the reserved words stay 0

    std::uint8_t* info = file + 14;
    le::put32(info, 40);
    le::put32(info + 4, static_cast<std::uint32_t>(layout.width));
    le::put32(info + 8, static_cast<std::uint32_t>(layout.height));
    le::put16(info + 12, 1);
    le::put16(info + 14, layout.bitCount);
    le::put32(info + 16, kBiRgb);
    le::put32(info + 20, layout.pixelBytes);
    le::put32(info + 32, static_cast<std::uint32_t>(colours));  // resolution and important colours stay 0

    std::transform(colourTable.begin(), colourTable.end(), file + kHeadersBytes,
                   [](std::byte b) { return static_cast<std::uint8_t>(b); });
    return headers;
}

}  // namespace snapmoth
