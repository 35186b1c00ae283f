// Screen-like pictures for the codec's tests: a flat desktop, a window with lines of text that
// scroll and grow as if typed into, which may be moved; in each pixel format the codec takes.
#pragma once

#include "codec/zmbv_format.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace snapmoth::zmbvtest {

// A well-mixed hash: glyphs that look random to deflate, as real text nearly does.
inline std::uint32_t Mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    return v ^ (v >> 16);
}

struct ScreenState {
    int windowX = 8, windowY = 6;  // the window's place
    int scroll = 0;                // pixels the text has scrolled up
    int typed = 0;                 // glyphs typed after the text
};

// Rows from the top, blue, green, red; no padding.
inline std::vector<std::uint8_t> Screen(int width, int height, const ScreenState& s) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height * 3);
    const int windowW = width * 2 / 3, windowH = height * 2 / 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t b = 160, g = 110, r = 40;  // the desktop
            const int wx = x - s.windowX, wy = y - s.windowY;
            if (wx >= 0 && wy >= 0 && wx < windowW && wy < windowH) {
                if (wy < 6) {
                    b = 200, g = 90, r = 30;  // title bar
                } else {
                    b = g = r = 250;
                    const int ty = wy - 6 + s.scroll, line = ty / 9, column = (wx - 2) / 6;
                    const auto glyph = static_cast<std::uint32_t>(line * 1000 + column);
                    const bool written = column >= 0 && ty % 9 < 7 && wx % 6 != 0 &&
                                         Mix(glyph) % 8 > 0 &&
                                         (line < 14 ? column < 20 + static_cast<int>(Mix(static_cast<std::uint32_t>(line)) % 25)
                                                    : line == 14 && column < s.typed);
                    if (written && Mix(glyph * 64 + static_cast<std::uint32_t>((ty % 9) * 8 + wx % 6)) % 3 == 0)
                        b = g = r = 20;
                }
            }
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
            p[at] = b, p[at + 1] = g, p[at + 2] = r;
        }
    return p;
}

// The same picture in rows of bitsPerPixel (8: an index of Palette(); 16: 555 or 565; 24; 32
// with a fourth byte that is no part of the picture), each row padded to stride bytes.
inline std::size_t Stride(int width, int bitsPerPixel) {
    return (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

inline std::vector<std::uint8_t> Palette() {
    std::vector<std::uint8_t> rgb(zmbv::kPaletteBytes);
    for (int i = 0; i < 256; ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>((i >> 5) * 36);
        rgb[3 * i + 1] = static_cast<std::uint8_t>((i >> 2 & 7) * 36);
        rgb[3 * i + 2] = static_cast<std::uint8_t>((i & 3) * 85);
    }
    return rgb;
}

inline std::vector<std::uint8_t> InFormat(const std::vector<std::uint8_t>& bgr, int width, int height, int bits,
                                          zmbv::PixelFormat format) {
    const std::size_t stride = Stride(width, bits);
    std::vector<std::uint8_t> out(stride * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &bgr[(static_cast<std::size_t>(y) * width + x) * 3];
            std::uint8_t* o = &out[stride * y + static_cast<std::size_t>(x) * (bits / 8)];
            switch (bits) {
            case 8: o[0] = static_cast<std::uint8_t>((p[2] / 37) << 5 | (p[1] / 37) << 2 | p[0] / 86); break;
            case 16: {
                const unsigned v = format == zmbv::PixelFormat::Rgb565
                                       ? (p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3
                                       : (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3;
                o[0] = static_cast<std::uint8_t>(v), o[1] = static_cast<std::uint8_t>(v >> 8);
                break;
            }
            case 24: o[0] = p[0], o[1] = p[1], o[2] = p[2]; break;
            default: o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = static_cast<std::uint8_t>(x * 13 + y); break;
            }
        }
    return out;
}

// What the decoder holds for such a picture: the stream's pixels, rows without padding.
inline std::vector<std::uint8_t> AsStored(const std::vector<std::uint8_t>& rows, int width, int height, int bits) {
    const std::size_t stride = Stride(width, bits);
    const std::size_t pixel = bits == 24 ? 4 : bits / 8;
    std::vector<std::uint8_t> out;
    out.reserve(pixel * width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &rows[stride * y + static_cast<std::size_t>(x) * (bits / 8)];
            if (bits >= 24) {
                out.insert(out.end(), {p[0], p[1], p[2], 0});
            } else {
                out.insert(out.end(), p, p + bits / 8);
            }
        }
    return out;
}

}  // namespace snapmoth::zmbvtest
