#include "encode/thumbnail.h"

#include <gtest/gtest.h>

#include <vector>

namespace snapmoth {
namespace {

// A 4 x 2 frame whose every pixel tells its column and row; a thumbnail of 2 x 1 takes the
// pixels nearest the centres of its own: columns 1 and 3 of row 1 (rows run bottom-up).
std::vector<std::uint8_t> numberedFrame(const BmpLayout& layout) {
    std::vector<std::uint8_t> pixels(layout.pixelBytes);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = &pixels[y * layout.rowBytes + 3 * x];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 0xEE;
        }
    return pixels;
}

TEST(Thumbnail, TakesTheNearestPixelOfEachColumnAndRow) {
    const BmpLayout from = BmpLayoutFor(4, 2, 24);
    const std::vector<std::uint8_t> pixels = numberedFrame(from);
    const BmpLayout to = BmpLayoutFor(2, 1, 24);
    std::vector<std::uint8_t> thumbnail;
    MakeThumbnail({from, pixels, {}}, to, thumbnail);
    ASSERT_EQ(thumbnail.size(), to.pixelBytes);
    EXPECT_EQ(thumbnail[0], 1);
    EXPECT_EQ(thumbnail[1], 1);
    EXPECT_EQ(thumbnail[3], 3);
    EXPECT_EQ(thumbnail[5], 0xEE);
}

TEST(Thumbnail, PaletteFramesComeOutInTheirColours) {
    const BmpLayout from = BmpLayoutFor(2, 2, 8);
    std::vector<std::uint8_t> pixels(from.pixelBytes, 7);
    std::vector<std::uint8_t> table(256 * 4, 0);
    table[7 * 4 + 0] = 10;  // blue
    table[7 * 4 + 1] = 20;  // green
    table[7 * 4 + 2] = 30;  // red
    std::vector<std::uint8_t> thumbnail;
    MakeThumbnail({from, pixels, table}, BmpLayoutFor(1, 1, 24), thumbnail);
    ASSERT_EQ(thumbnail.size(), 4u);
    EXPECT_EQ(thumbnail[0], 10);
    EXPECT_EQ(thumbnail[1], 20);
    EXPECT_EQ(thumbnail[2], 30);
}

TEST(Thumbnail, WritesNothingForRowsItDoesNotHold) {
    const BmpLayout from = BmpLayoutFor(4, 2, 24);
    const std::vector<std::uint8_t> shortRows(from.pixelBytes - 1);
    std::vector<std::uint8_t> thumbnail;
    MakeThumbnail({from, shortRows, {}}, BmpLayoutFor(2, 1, 24), thumbnail);
    MakeThumbnail({BmpLayoutFor(4, 2, 16), std::vector<std::uint8_t>(16), {}}, BmpLayoutFor(2, 1, 24), thumbnail);
    EXPECT_TRUE(thumbnail.empty());
}

}  // namespace
}  // namespace snapmoth
