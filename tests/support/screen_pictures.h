// Screen-like 24-bit frames drawn in code, for the tests and benchmarks of the colour reductions:
// flat UI colours, anti-aliased text, a photo-like picture. Portable; the same seed draws the same
// picture. Rows as in a BMP file: blue, green, red, each row padded to 4 bytes.
#pragma once

#include "capture/bmp_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace snapmoth::pictures {

struct Rgb {
    int red, green, blue;
};

struct Picture {
    std::int32_t width, height;
    BmpLayout layout;
    std::vector<std::uint8_t> rows;

    Picture(std::int32_t w, std::int32_t h) : width(w), height(h), layout(BmpLayoutFor(w, h, 24)), rows(layout.pixelBytes) {}

    std::uint8_t* at(int x, int y) { return rows.data() + static_cast<std::size_t>(y) * layout.rowBytes + 3 * x; }
    const std::uint8_t* at(int x, int y) const {
        return rows.data() + static_cast<std::size_t>(y) * layout.rowBytes + 3 * x;
    }
    void set(int x, int y, Rgb c) {
        std::uint8_t* p = at(x, y);
        p[0] = static_cast<std::uint8_t>(std::clamp(c.blue, 0, 255));
        p[1] = static_cast<std::uint8_t>(std::clamp(c.green, 0, 255));
        p[2] = static_cast<std::uint8_t>(std::clamp(c.red, 0, 255));
    }
    void fill(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) set(x, y, c);
    }
    // Copies the rectangle from another picture of the same size.
    void paste(const Picture& from, int x0, int y0, int x1, int y1) {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) std::copy_n(from.at(x, y), 3, at(x, y));
    }
};

struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(std::max(n, 1))); }
};

// Windows with title bars and buttons in the colours of a desktop's UI, on a plain background:
// 19 colours, none of them on a regular cube.
inline Picture FlatUi(std::int32_t width, std::int32_t height, std::uint32_t seed = 12345) {
    static constexpr Rgb kColours[] = {
        {255, 255, 255}, {240, 240, 240}, {225, 225, 225}, {204, 232, 255}, {0, 120, 215}, {160, 160, 160},
        {109, 109, 109}, {0, 0, 0},       {232, 17, 35},   {255, 242, 157}, {16, 124, 16}, {43, 43, 43},
        {229, 241, 251}, {173, 173, 173}, {0, 102, 204},   {250, 250, 250}, {191, 205, 219}, {77, 77, 77}};
    Picture picture(width, height);
    picture.fill(0, 0, width, height, {58, 110, 165});
    Random random{seed};
    auto colour = [&] { return kColours[random.below(std::size(kColours))]; };
    for (int k = 0; k < 40; ++k) {
        const int x = random.below(width), y = random.below(height);
        const int w = width / 20 + random.below(width * 7 / 20), h = height / 14 + random.below(height * 7 / 16);
        picture.fill(x, y, x + w, y + h, colour());
        picture.fill(x, y, x + w, y + 24, colour());
        for (int b = 0; b < 6; ++b) {
            const int bx = x + 10 + random.below(w - 60), by = y + 30 + random.below(h - 40);
            picture.fill(bx, by, bx + 50, by + 20, colour());
        }
    }
    return picture;
}

// Lines of glyph-like strokes at sub-pixel positions on six backgrounds, anti-aliased in grey
// levels or, on every other band, per colour channel as sub-pixel rendering does, with coverage in
// steps of 1/16: about 1300 colours on a full screen, most of the pixels in a few of them.
inline Picture AntiAliasedText(std::int32_t width, std::int32_t height, std::uint32_t seed = 777) {
    static constexpr Rgb kBackgrounds[] = {{255, 255, 255}, {240, 240, 240}, {0, 120, 215},
                                           {43, 43, 43},    {255, 255, 255}, {255, 255, 255}};
    static constexpr Rgb kInks[] = {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}, {220, 220, 220}, {0, 102, 204}, {232, 17, 35}};
    Picture picture(width, height);
    Random random{seed};
    constexpr int kBands = 6;
    for (int band = 0; band < kBands; ++band) {
        const int y0 = band * height / kBands, y1 = (band + 1) * height / kBands;
        const Rgb paper = kBackgrounds[band], ink = kInks[band];
        const bool subPixel = band % 2 == 0;
        picture.fill(0, y0, width, y1, paper);
        for (int line = y0 + 4; line + 14 < y1; line += 18) {
            for (int x = 4; x + 9 < width; x += 9) {
                // A vertical stroke, maybe a slanted one and a bar, each 1.1 pixels wide.
                const double stem = 1 + random.below(500) / 100.0, slant = 1 + random.below(500) / 100.0;
                const double bar = 2 + random.below(1000) / 100.0;
                const std::uint32_t shape = random.next();
                auto covered = [&](double px, double py) {
                    return std::fabs(px - stem) < 0.55 || ((shape & 1) && std::fabs(px - (slant + (py - 7) * 0.3)) < 0.55) ||
                           ((shape & 2) && std::fabs(py - bar) < 0.55 && px > 1 && px < 7);
                };
                for (int gy = 0; gy < 14; ++gy) {
                    for (int gx = 0; gx < 8; ++gx) {
                        double coverage[3] = {0, 0, 0};  // red, green, blue
                        for (int channel = 0; channel < 3; ++channel) {
                            int hits = 0;
                            for (int i = 0; i < 4; ++i)
                                for (int j = 0; j < 4; ++j) {
                                    const double px = subPixel ? gx + (channel + (i + 0.5) / 4) / 3 : gx + (i + 0.5) / 4;
                                    hits += covered(px, gy + (j + 0.5) / 4);
                                }
                            coverage[channel] = subPixel || channel == 0 ? hits / 16.0 : coverage[0];
                        }
                        if (coverage[0] == 0 && coverage[1] == 0 && coverage[2] == 0) continue;
                        auto blend = [](int from, int to, double share) {
                            return static_cast<int>(std::lround(from + (to - from) * share));
                        };
                        picture.set(x + gx, line + gy,
                                    {blend(paper.red, ink.red, coverage[0]), blend(paper.green, ink.green, coverage[1]),
                                     blend(paper.blue, ink.blue, coverage[2])});
                    }
                }
            }
        }
    }
    return picture;
}

// Smooth gradients of every hue with a little noise, as photographs have: a colour in nearly
// every other pixel.
inline Picture PhotoLike(std::int32_t width, std::int32_t height, std::uint32_t seed = 99) {
    Picture picture(width, height);
    Random random{seed};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = x / static_cast<double>(width), v = y / static_cast<double>(height);
            const int noise = random.below(9) - 4;
            picture.set(x, y,
                        {static_cast<int>(128 + 100 * std::sin(3.1 * u + 1.3 * v)) + noise,
                         static_cast<int>(128 + 90 * std::sin(2.3 * v + 0.7) + 20 * std::cos(5 * u)) + noise,
                         static_cast<int>(110 + 100 * std::cos(2.9 * u * v + 0.4 * u)) + noise});
        }
    }
    return picture;
}

// The peak signal-to-noise ratio of b against a over the pixels of equal-sized 24-bit rows (row
// padding left out), in dB; infinity for equal pixels.
inline double Psnr(const Picture& a, const std::uint8_t* bRows, std::size_t bRowBytes) {
    double squares = 0;
    for (int y = 0; y < a.height; ++y) {
        const std::uint8_t* p = a.at(0, y);
        const std::uint8_t* q = bRows + static_cast<std::size_t>(y) * bRowBytes;
        for (int i = 0; i < 3 * a.width; ++i) squares += (p[i] - q[i]) * (p[i] - q[i]);
    }
    if (squares == 0) return INFINITY;
    const double mse = squares / (3.0 * a.width * a.height);
    return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace snapmoth::pictures
