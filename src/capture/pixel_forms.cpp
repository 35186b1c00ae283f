#include "capture/pixel_forms.h"

#include <cstring>
#include <unordered_map>

namespace snapmoth {
namespace {

PixelBuffer emptyBuffer(const ImageRows& picture, std::uint32_t bytesPerPixel) {
    PixelBuffer buffer{picture.width(), picture.height(), (picture.width() * bytesPerPixel + 3) & ~3u, {}};
    buffer.bytes.assign(static_cast<std::size_t>(buffer.stride) * buffer.height, 0);
    return buffer;
}

}  // namespace

PixelBuffer TopDownRows(const ImageRows& picture) {
    if (!picture.usable()) return {};
    PixelBuffer buffer = emptyBuffer(picture, picture.layout.bitCount / 8);
    const std::size_t used = static_cast<std::size_t>(picture.width()) * (picture.layout.bitCount / 8);
    for (std::uint32_t y = 0; y < buffer.height; ++y)
        std::memcpy(buffer.bytes.data() + static_cast<std::size_t>(y) * buffer.stride, picture.rowFromTop(y), used);
    return buffer;
}

PixelBuffer TrueColourRows(const ImageRows& picture) {
    if (!picture.usable()) return {};
    if (picture.layout.bitCount == 24) return TopDownRows(picture);
    PixelBuffer buffer = emptyBuffer(picture, 3);
    for (std::uint32_t y = 0; y < buffer.height; ++y) {
        const std::uint8_t* row = picture.rowFromTop(y);
        std::uint8_t* out = buffer.bytes.data() + static_cast<std::size_t>(y) * buffer.stride;
        for (std::uint32_t x = 0; x < buffer.width; ++x) picture.colour(row[x], out + x * 3);
    }
    return buffer;
}

std::optional<IndexedPixels> OwnColours(const ImageRows& picture, std::size_t most) {
    if (!picture.usable() || picture.layout.bitCount != 24 || most == 0 || most > 256) return std::nullopt;
    IndexedPixels indexed{emptyBuffer(picture, 1), {}};
    std::unordered_map<std::uint32_t, std::uint8_t> indexOf;
    for (std::uint32_t y = 0; y < picture.height(); ++y) {
        const std::uint8_t* row = picture.rowFromTop(y);
        std::uint8_t* out = indexed.indexes.bytes.data() + static_cast<std::size_t>(y) * indexed.indexes.stride;
        for (std::uint32_t x = 0; x < picture.width(); ++x) {
            const std::uint8_t* bgr = row + x * 3;
            const std::uint32_t key = bgr[0] | bgr[1] << 8 | bgr[2] << 16;
            auto found = indexOf.find(key);
            if (found == indexOf.end()) {
                if (indexed.colours.size() == most) return std::nullopt;
                found = indexOf.emplace(key, static_cast<std::uint8_t>(indexed.colours.size())).first;
                indexed.colours.push_back({bgr[0], bgr[1], bgr[2]});
            }
            out[x] = found->second;
        }
    }
    return indexed;
}

}  // namespace snapmoth
