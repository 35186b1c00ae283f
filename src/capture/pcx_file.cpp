#include "capture/pcx_file.h"

#include "app/little_endian.h"

#include <algorithm>

namespace snapmoth {
namespace {

constexpr std::uint32_t kLargestSide = 0xFFFF;
constexpr std::size_t kHeaderBytes = 128;
constexpr std::uint8_t kCount = 0xC0;       // a byte with both top bits is a repeat count
constexpr std::size_t kLongestRun = 0x3F;
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr std::uint32_t kDotsPerInch = 96;

// One plane of one row, on its own: a run never goes on into the next plane or row. A byte that
// could pass for a count is written as a run of one.
void encodePlane(const std::vector<std::uint8_t>& plane, std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    while (i < plane.size()) {
        std::size_t run = 1;
        while (i + run < plane.size() && run < kLongestRun && plane[i + run] == plane[i]) ++run;
        if (run > 1 || plane[i] >= kCount) out.push_back(static_cast<std::uint8_t>(kCount | run));
        out.push_back(plane[i]);
        i += run;
    }
}

}  // namespace

std::vector<std::uint8_t> PcxFile(const ImageRows& picture) {
    if (!picture.usable() || picture.width() > kLargestSide || picture.height() > kLargestSide) return {};
    const bool indexed = picture.layout.bitCount == 8;
    const std::uint32_t planes = indexed ? 1 : 3;
    const std::uint32_t bytesPerLine = (picture.width() + 1) & ~1u;  // even, as the format wants

    std::vector<std::uint8_t> file(kHeaderBytes);
    file[0] = 0x0A;  // ZSoft
    file[1] = 5;     // version 3.0 and later: 24 bits, or a 256-colour palette at the end
    file[2] = 1;     // run-length encoded
    file[3] = 8;     // bits a pixel in each plane
    le::put16(&file[8], picture.width() - 1);
    le::put16(&file[10], picture.height() - 1);
    le::put16(&file[12], kDotsPerInch);
    le::put16(&file[14], kDotsPerInch);
    file[65] = static_cast<std::uint8_t>(planes);
    le::put16(&file[66], bytesPerLine);
    le::put16(&file[68], 1);  // a colour picture

    std::vector<std::uint8_t> plane(bytesPerLine);
    for (std::uint32_t y = 0; y < picture.height(); ++y) {
        const std::uint8_t* row = picture.rowFromTop(y);
        for (std::uint32_t p = 0; p < planes; ++p) {
            // Red first: the row holds blue, green, red.
            for (std::uint32_t x = 0; x < picture.width(); ++x) plane[x] = indexed ? row[x] : row[x * 3 + 2 - p];
            encodePlane(plane, file);
        }
    }
    if (indexed) {
        file.push_back(kPaletteMarker);
        for (std::size_t i = 0; i < 256; ++i) {
            std::uint8_t bgr[3];
            picture.colour(i, bgr);
            file.insert(file.end(), {bgr[2], bgr[1], bgr[0]});
        }
    }
    return file;
}

}  // namespace snapmoth
