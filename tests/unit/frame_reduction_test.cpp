#include "encode/frame_reduction.h"

#include "../support/screen_pictures.h"
#include "capture/bmp_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

using pictures::Picture;
using pictures::Rgb;

constexpr std::uint8_t expand5(unsigned level) { return static_cast<std::uint8_t>(level << 3 | level >> 2); }

// The 24-bit rows a 16-bit RGB555 frame shows, as decoders expand it.
std::vector<std::uint8_t> show555(const std::vector<std::uint8_t>& rows16, std::int32_t width, std::int32_t height) {
    const BmpLayout in = BmpLayoutFor(width, height, 16), out = BmpLayoutFor(width, height, 24);
    std::vector<std::uint8_t> rows(out.pixelBytes);
    for (std::size_t y = 0; y < static_cast<std::size_t>(std::abs(height)); ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = rows16.data() + y * in.rowBytes + 2 * x;
            const unsigned pixel = p[0] | p[1] << 8;
            std::uint8_t* q = rows.data() + y * out.rowBytes + 3 * x;
            q[0] = expand5(pixel & 31);
            q[1] = expand5(pixel >> 5 & 31);
            q[2] = expand5(pixel >> 10 & 31);
        }
    return rows;
}

// The 24-bit rows an 8-bit frame shows through its colour table.
std::vector<std::uint8_t> show8(const std::vector<std::uint8_t>& rows8, std::span<const std::uint8_t> table,
                                std::int32_t width, std::int32_t height) {
    const BmpLayout in = BmpLayoutFor(width, height, 8), out = BmpLayoutFor(width, height, 24);
    std::vector<std::uint8_t> rows(out.pixelBytes);
    for (std::size_t y = 0; y < static_cast<std::size_t>(std::abs(height)); ++y)
        for (std::int32_t x = 0; x < width; ++x)
            std::copy_n(table.data() + 4 * rows8[y * in.rowBytes + x], 3, rows.data() + y * out.rowBytes + 3 * x);
    return rows;
}

// The padding of a row's end: every byte after the row's pixels.
std::vector<std::uint8_t> paddingOf(const std::vector<std::uint8_t>& rows, const BmpLayout& layout) {
    std::vector<std::uint8_t> padding;
    const std::size_t used = static_cast<std::size_t>(layout.width) * layout.bitCount / 8;
    for (std::size_t y = 0; y < static_cast<std::size_t>(std::abs(layout.height)); ++y)
        padding.insert(padding.end(), rows.begin() + static_cast<std::ptrdiff_t>(y * layout.rowBytes + used),
                       rows.begin() + static_cast<std::ptrdiff_t>((y + 1) * layout.rowBytes));
    return padding;
}

// Every pixel a different colour from its neighbours (241 colours in all), and the input's padding
// bytes not zero, so that a pixel read from the wrong place or padding copied through shows.
Picture distinctPixels(std::int32_t width, std::int32_t height) {
    Picture picture(width, std::abs(height));
    picture.height = height;
    picture.layout = BmpLayoutFor(width, height, 24);
    std::fill(picture.rows.begin(), picture.rows.end(), std::uint8_t{0xCD});
    for (int y = 0; y < std::abs(height); ++y)
        for (int x = 0; x < width; ++x) {
            const int k = (3 * x + 17 * y) % 241;
            picture.set(x, y, {k, 255 - k, k * 7 % 256});
        }
    return picture;
}

TEST(FiveBitLevelTest, TheLevelsThemselvesComeBackAndNoValueIsFartherThanHalfAStep) {
    for (unsigned level = 0; level < 32; ++level) EXPECT_EQ(FiveBitLevel(expand5(level)), level);
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        EXPECT_LE(std::abs(expand5(FiveBitLevel(static_cast<std::uint8_t>(value))) - value), 4);
    }
}

struct Shape {
    std::int32_t width, height;
};
// Widths whose 8-, 16- and 24-bit rows each need every amount of padding, both row orders.
constexpr Shape kShapes[] = {{1, 1}, {2, 3}, {3, 2}, {5, -4}, {6, 2}, {7, 3}, {1917, 2}};

class ReductionShapeTest : public testing::TestWithParam<Shape> {};

TEST_P(ReductionShapeTest, To555KeepsEveryPixelInItsPlaceWithZeroPadding) {
    const auto [width, height] = GetParam();
    const Picture in = distinctPixels(width, height);
    const BmpLayout layout = BmpLayoutFor(width, height, 16);
    std::vector<std::uint8_t> out(layout.pixelBytes, 0xAA);
    ASSERT_TRUE(ReduceTo555(in.rows, width, height, out));

    EXPECT_EQ(paddingOf(out, layout), std::vector<std::uint8_t>(paddingOf(out, layout).size(), 0));
    const std::vector<std::uint8_t> shown = show555(out, width, height);
    for (int y = 0; y < std::abs(height); ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                SCOPED_TRACE(testing::Message() << "x " << x << " y " << y << " channel " << c);
                EXPECT_LE(std::abs(shown[y * in.layout.rowBytes + 3 * x + c] - in.at(x, y)[c]), 4);
            }
}

TEST_P(ReductionShapeTest, To8BitsKeepsEveryPixelInItsPlaceWithZeroPadding) {
    const auto [width, height] = GetParam();
    const Picture in = distinctPixels(width, height);
    RecordingPalette palette(in.rows, width, height);
    const BmpLayout layout = BmpLayoutFor(width, height, 8);
    std::vector<std::uint8_t> out(layout.pixelBytes, 0xAA);
    ASSERT_TRUE(palette.reduce(in.rows, width, height, out));

    EXPECT_EQ(paddingOf(out, layout), std::vector<std::uint8_t>(paddingOf(out, layout).size(), 0));
    // Few enough colours to have each its own entry: the frame comes through unchanged.
    std::vector<std::uint8_t> expected = in.rows;
    for (int y = 0; y < std::abs(height); ++y)
        std::fill(expected.begin() + y * in.layout.rowBytes + 3 * width, expected.begin() + (y + 1) * in.layout.rowBytes,
                  std::uint8_t{0});
    EXPECT_EQ(show8(out, palette.colourTable(), width, height), expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReductionShapeTest, testing::ValuesIn(kShapes), [](const auto& info) {
    return std::to_string(info.param.width) + "x" + (info.param.height < 0 ? "minus" : "") +
           std::to_string(std::abs(info.param.height));
});

TEST(ReductionSizeTest, RowsOfAnotherSizeAreRefusedAndNothingIsWritten) {
    const Picture in = distinctPixels(3, 2);  // 12-byte rows in, 8 out at 16 bits, 4 at 8 bits
    RecordingPalette palette(in.rows, 3, 2);
    struct Case {
        const char* name;
        std::size_t inBytes, out16Bytes, out8Bytes;
    } cases[] = {
        {"input one byte short", 23, 16, 8}, {"input one byte long", 25, 16, 8}, {"output one byte short", 24, 15, 7},
        {"output one byte long", 24, 17, 9}, {"unpadded input", 18, 16, 8},      {"unpadded output", 24, 12, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> input(in.rows.begin(), in.rows.begin() + std::min(c.inBytes, in.rows.size()));
        input.resize(c.inBytes, 0);
        std::vector<std::uint8_t> out16(c.out16Bytes, 0xAA), out8(c.out8Bytes, 0xAA);
        EXPECT_EQ(ReduceTo555(input, 3, 2, out16), c.inBytes == 24 && c.out16Bytes == 16);
        EXPECT_EQ(palette.reduce(input, 3, 2, out8), c.inBytes == 24 && c.out8Bytes == 8);
        if (c.inBytes != 24 || c.out16Bytes != 16) {
            EXPECT_EQ(out16, std::vector<std::uint8_t>(c.out16Bytes, 0xAA));
        }
        if (c.inBytes != 24 || c.out8Bytes != 8) {
            EXPECT_EQ(out8, std::vector<std::uint8_t>(c.out8Bytes, 0xAA));
        }
    }
    std::vector<std::uint8_t> none;
    EXPECT_FALSE(ReduceTo555(none, 0, 2, none));
    EXPECT_FALSE(palette.reduce(none, 3, 0, none));
}

constexpr std::int32_t kWidth = 480, kHeight = 270;

double psnr555(const Picture& picture) {
    std::vector<std::uint8_t> out(BmpLayoutFor(picture.width, picture.height, 16).pixelBytes);
    EXPECT_TRUE(ReduceTo555(picture.rows, picture.width, picture.height, out));
    return pictures::Psnr(picture, show555(out, picture.width, picture.height).data(), picture.layout.rowBytes);
}

double psnr8(RecordingPalette& palette, const Picture& picture) {
    std::vector<std::uint8_t> out(BmpLayoutFor(picture.width, picture.height, 8).pixelBytes);
    EXPECT_TRUE(palette.reduce(picture.rows, picture.width, picture.height, out));
    return pictures::Psnr(picture, show8(out, palette.colourTable(), picture.width, picture.height).data(),
                          picture.layout.rowBytes);
}

TEST(ReduceTo555Test, ChannelsOnTheFiveBitLevelsComeThroughExactlyAndScreensStayClose) {
    Picture levels(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) levels.set(x, y, {expand5(x), expand5(y), expand5((x + y) % 32)});
    EXPECT_EQ(psnr555(levels), INFINITY);

    struct Case {
        const char* name;
        Picture picture;
        double floor;
    } cases[] = {{"flat UI", pictures::FlatUi(kWidth, kHeight), 40},
                 {"anti-aliased text", pictures::AntiAliasedText(kWidth, kHeight), 40},
                 {"photo-like", pictures::PhotoLike(kWidth, kHeight), 38}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(psnr555(c.picture), c.floor);
    }
}

// A picture of exactly n colours, each in runs of a few pixels.
Picture ofColours(int n) {
    Picture picture(64, 64);
    for (int i = 0; i < 64 * 64; ++i)
        picture.set(i % 64, i / 64, {(i / 3 % n) * 97 % 256, (i / 3 % n) * 31 % 256, i / 3 % n});
    return picture;
}

TEST(RecordingPaletteTest, AFirstFrameOf256ColoursOrFewerGivesEachItsOwnEntry) {
    struct Case {
        const char* name;
        Picture picture;
        std::size_t colours;
    } cases[] = {{"flat UI", pictures::FlatUi(kWidth, kHeight), 19},
                 {"one colour", ofColours(1), 1},
                 {"255 colours", ofColours(255), 255},
                 {"256 colours", ofColours(256), 256}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPalette palette(c.picture.rows, c.picture.width, c.picture.height);
        EXPECT_EQ(palette.frameColours(), c.colours);
        EXPECT_EQ(psnr8(palette, c.picture), INFINITY);
        // The frame's colours come first, so the later entries are the spread's.
        std::set<std::vector<std::uint8_t>> entries;
        for (std::size_t i = 0; i < RecordingPalette::kEntries; ++i)
            entries.insert({palette.colourTable().begin() + 4 * i, palette.colourTable().begin() + 4 * i + 4});
        EXPECT_EQ(entries.size(), RecordingPalette::kEntries) << "an entry is wasted on a colour already there";
    }
}

TEST(RecordingPaletteTest, AFirstFrameOfMoreColoursKeepsItsMostFrequentOnesAndStaysClose) {
    Picture many = ofColours(257);
    RecordingPalette palette257(many.rows, many.width, many.height);
    EXPECT_LE(palette257.frameColours(), RecordingPalette::kMostKeptColours);
    EXPECT_GE(psnr8(palette257, many), 36);

    // Text: the paper and ink of every line keep their own entries, the anti-aliasing comes close.
    Picture text = pictures::AntiAliasedText(kWidth, kHeight);
    RecordingPalette textPalette(text.rows, text.width, text.height);
    EXPECT_GE(textPalette.frameColours(), 8u);
    for (Rgb exact : {Rgb{255, 255, 255}, Rgb{0, 120, 215}, Rgb{43, 43, 43}, Rgb{0, 0, 0}}) {
        const std::uint8_t i = textPalette.indexOf(static_cast<std::uint8_t>(exact.blue),
                                                   static_cast<std::uint8_t>(exact.green),
                                                   static_cast<std::uint8_t>(exact.red));
        const auto entry = textPalette.colourTable().subspan(4 * i, 3);
        EXPECT_EQ(std::vector<int>(entry.begin(), entry.end()), (std::vector<int>{exact.blue, exact.green, exact.red}));
    }
    EXPECT_GE(psnr8(textPalette, text), 42);

    Picture photo = pictures::PhotoLike(kWidth, kHeight);
    RecordingPalette photoPalette(photo.rows, photo.width, photo.height);
    // Median cut over the photograph's own colours: far closer than a spread over all colours.
    EXPECT_GE(psnr8(photoPalette, photo), 33);
}

TEST(RecordingPaletteTest, ColoursThatComeLaterStayClose) {
    const Picture ui = pictures::FlatUi(kWidth, kHeight);
    struct Case {
        const char* name;
        Picture later;
        double floor;
    } cases[] = {{"a photo opened over the desktop", ui, 28}, {"text scrolled into view", ui, 38}};
    cases[0].later.paste(pictures::PhotoLike(kWidth, kHeight), 80, 50, 340, 230);
    cases[1].later.paste(pictures::AntiAliasedText(kWidth, kHeight), 0, 90, kWidth, 180);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPalette palette(ui.rows, ui.width, ui.height);
        EXPECT_GE(psnr8(palette, c.later), c.floor);
        EXPECT_EQ(psnr8(palette, ui), INFINITY) << "the first frame's colours lost their entries";
    }
}

TEST(RecordingPaletteTest, WithoutAFirstFrameTheSpreadAloneStillCoversEveryColour) {
    RecordingPalette palette({}, 4, 4);
    EXPECT_EQ(palette.frameColours(), 0u);
    // The 6x6x6 cube and greys: the corners of the colour cube are there exactly.
    for (Rgb corner : {Rgb{0, 0, 0}, Rgb{255, 255, 255}, Rgb{255, 0, 0}, Rgb{0, 255, 255}}) {
        const auto entry = palette.colourTable().subspan(
            4 * palette.indexOf(static_cast<std::uint8_t>(corner.blue), static_cast<std::uint8_t>(corner.green),
                                static_cast<std::uint8_t>(corner.red)), 3);
        EXPECT_EQ(std::vector<int>(entry.begin(), entry.end()), (std::vector<int>{corner.blue, corner.green, corner.red}));
    }
    const Picture photo = pictures::PhotoLike(kWidth, kHeight);
    EXPECT_GE(psnr8(palette, photo), 24);
}

}  // namespace
}  // namespace snapmoth
