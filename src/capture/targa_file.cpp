#include "capture/targa_file.h"

#include "app/little_endian.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace snapmoth {
namespace {

constexpr std::uint32_t kLargestSide = 0xFFFF;
constexpr std::size_t kPacketPixels = 128;
constexpr std::uint8_t kRunPacket = 0x80;
constexpr std::uint8_t kTopLeftOrigin = 0x20;  // image descriptor bit 5
constexpr std::string_view kFooterSignature{"TRUEVISION-XFILE.\0", 18};

// One row in packets that never cross to the next row: a run of equal pixels as one packet of
// the pixel, anything else raw.
void encodeRow(const std::uint8_t* row, std::size_t pixels, std::size_t bytesPerPixel, std::vector<std::uint8_t>& out) {
    const auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(row + a * bytesPerPixel, row + b * bytesPerPixel, bytesPerPixel) == 0;
    };
    std::size_t i = 0;
    while (i < pixels) {
        std::size_t run = 1;
        while (i + run < pixels && run < kPacketPixels && same(i, i + run)) ++run;
        if (run > 1) {
            out.push_back(static_cast<std::uint8_t>(kRunPacket | (run - 1)));
            out.insert(out.end(), row + i * bytesPerPixel, row + (i + 1) * bytesPerPixel);
            i += run;
            continue;
        }
        // Raw up to where the next run of two begins.
        std::size_t raw = 1;
        while (i + raw < pixels && raw < kPacketPixels && !(i + raw + 1 < pixels && same(i + raw, i + raw + 1))) ++raw;
        out.push_back(static_cast<std::uint8_t>(raw - 1));
        out.insert(out.end(), row + i * bytesPerPixel, row + (i + raw) * bytesPerPixel);
        i += raw;
    }
}

}  // namespace

std::vector<std::uint8_t> TargaFile(const ImageRows& picture) {
    if (!picture.usable() || picture.width() > kLargestSide || picture.height() > kLargestSide) return {};
    const bool indexed = picture.layout.bitCount == 8;
    const std::size_t colours = indexed ? std::min<std::size_t>(picture.colourTable.size() / 4, 256) : 0;
    const std::size_t bytesPerPixel = indexed ? 1 : 3;

    std::vector<std::uint8_t> file(18);
    file[1] = indexed ? 1 : 0;    // a colour map
    file[2] = indexed ? 9 : 10;   // run-length encoded, colour-mapped or true colour
    le::put16(&file[5], static_cast<std::uint32_t>(colours));
    file[7] = indexed ? 24 : 0;   // bits of a colour map entry
    le::put16(&file[12], picture.width());
    le::put16(&file[14], picture.height());
    file[16] = indexed ? 8 : 24;
    // Rows from the top, whichever way they are stored: readers that keep a bottom-left origin as
    // the picture's orientation instead of turning the rows (ImageMagick) show it upside down.
    file[17] = kTopLeftOrigin;
    for (std::size_t i = 0; i < colours; ++i) {
        std::uint8_t bgr[3];
        picture.colour(i, bgr);
        file.insert(file.end(), bgr, bgr + 3);
    }
    for (std::uint32_t y = 0; y < picture.height(); ++y) encodeRow(picture.rowFromTop(y), picture.width(), bytesPerPixel, file);
    // No extension area, no developer area.
    file.insert(file.end(), 8, 0);
    file.insert(file.end(), kFooterSignature.begin(), kFooterSignature.end());
    return file;
}

}  // namespace snapmoth
