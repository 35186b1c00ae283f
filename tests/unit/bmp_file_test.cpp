#include "capture/bmp_file.h"

#include "dib_fakes.h"
#include "encode/c_dib.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace snapmoth {
namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

std::array<std::byte, 1024> greyRamp() {
    std::array<std::byte, 1024> table{};
    for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t c = 0; c < 3; ++c) table[i * 4 + c] = static_cast<std::byte>(i);
    return table;
}

TEST(BmpHeaders, WriteTheFileAndInformationHeadersOfATrueColourBitmap) {
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // bfSize 54 + 16, bfOffBits 54
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,             // biSize, 2 x 2
        1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,            // planes, bits, BI_RGB, two rows of 8 bytes
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // resolution, colours
    };
    EXPECT_EQ(BmpHeaders(BmpLayoutFor(2, 2, 24)), expected);
}

TEST(BmpHeaders, PutThe256ColourTableBetweenTheHeadersAndThePixels) {
    const auto table = greyRamp();
    const std::vector<std::uint8_t> headers = BmpHeaders(BmpLayoutFor(5, 3, 8), table);
    ASSERT_EQ(headers.size(), 1078u);
    const std::vector<std::uint8_t> fileHeader(headers.begin(), headers.begin() + 14);
    EXPECT_EQ(fileHeader, (std::vector<std::uint8_t>{'B', 'M', 0x4E, 4, 0, 0, 0, 0, 0, 0, 0x36, 4, 0, 0}));
    EXPECT_EQ(headers[14 + 14], 8);                                     // biBitCount
    EXPECT_EQ(headers[14 + 20], 24);                                    // biSizeImage: 3 rows of 8
    EXPECT_EQ((std::vector<std::uint8_t>(headers.begin() + 46, headers.begin() + 50)),
              (std::vector<std::uint8_t>{0, 1, 0, 0}));                 // biClrUsed 256
    for (std::size_t i = 0; i < table.size(); ++i)
        ASSERT_EQ(headers[54 + i], static_cast<std::uint8_t>(table[i])) << "colour table byte " << i;
}

struct LayoutCase {
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bitCount;
    std::uint32_t rowBytes;
    std::uint32_t pixelBytes;
};

constexpr LayoutCase kLayouts[] = {
    {1, 1, 24, 4, 4},      {3, 2, 24, 12, 24},   {4, 1, 24, 12, 12},  {5, -3, 24, 16, 48},
    {33, 2, 1, 8, 16},     {3, 1, 4, 4, 4},      {5, 2, 8, 8, 16},    {3, 1, 16, 8, 8},
    {3, 2, 32, 12, 24},    {1280, 1024, 24, 3840, 3932160},
    // Nothing a BMP file can hold.
    {0, 1, 24, 0, 0},      {-1, 1, 24, 0, 0},    {1, 0, 24, 0, 0},    {1, 1, 7, 0, 0},
    {1, 1, 0, 0, 0},       {kInt32Max, kInt32Max, 32, 0, 0},            {8192, 65536, 32, 0, 0},
};

TEST(BmpLayoutFor, PadsRowsToFourBytesAndRefusesWhatNoFileHolds) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.bitCount << " bits");
        const BmpLayout layout = BmpLayoutFor(c.width, c.height, c.bitCount);
        EXPECT_EQ(layout.pixelBytes, c.pixelBytes);
        if (c.pixelBytes != 0) {
            EXPECT_EQ(layout.rowBytes, c.rowBytes);
        } else {
            EXPECT_TRUE(BmpHeaders(layout).empty());
        }
    }
}

TEST(BmpHeaders, RefuseColourTablesThatDoNotFitTheBitCount) {
    const std::array<std::byte, 1028> table{};
    const std::span<const std::byte> bytes(table);
    EXPECT_TRUE(BmpHeaders(BmpLayoutFor(4, 4, 8), bytes.first(1027)).empty());  // not whole entries
    EXPECT_TRUE(BmpHeaders(BmpLayoutFor(4, 4, 8), bytes).empty());              // 257 entries
    EXPECT_TRUE(BmpHeaders(BmpLayoutFor(4, 4, 1), bytes.first(12)).empty());    // 3 for 2 colours
    EXPECT_TRUE(BmpHeaders(BmpLayoutFor(4, 4, 24), bytes).empty());
    EXPECT_EQ(BmpHeaders(BmpLayoutFor(4, 4, 1), bytes.first(8)).size(), 62u);
    EXPECT_EQ(BmpHeaders(BmpLayoutFor(4, 4, 4), bytes.first(40)).size(), 94u);  // fewer than 16
}

struct RoundTripCase {
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bitCount;
    std::size_t colours;
};

constexpr RoundTripCase kRoundTrips[] = {
    {1, 1, 24, 0}, {3, 5, 24, 0}, {7, -4, 24, 0}, {5, 3, 8, 256}, {17, 9, 8, 256}, {6, 2, 32, 0}, {9, 3, 1, 2},
};

// What the program saves, the loader must read back as the video stream's format and frame.
TEST(BmpHeaders, ReadBackThroughTheLoaderAsWritten) {
    const auto table = greyRamp();
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.bitCount << " bits");
        const BmpLayout layout = BmpLayoutFor(c.width, c.height, c.bitCount);
        const std::vector<std::uint8_t> headers = BmpHeaders(layout, std::span(table).first(c.colours * 4));
        ASSERT_FALSE(headers.empty());
        std::vector<std::uint8_t> pixels(layout.pixelBytes);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 13 + 5);
        std::vector<std::uint8_t> file = headers;
        file.insert(file.end(), pixels.begin(), pixels.end());

        MemoryDibFiles files;
        RecordingDibMessages messages;
        files.files[L"frame.bmp"] = file;
        cDib dib(files, messages);
        ASSERT_TRUE(dib.CreateFromFile(L"frame.bmp"));
        EXPECT_TRUE(messages.shown.empty());

        EXPECT_EQ(dib.FileType(), 0x4D42);
        EXPECT_EQ(dib.SizeFileHeader(), static_cast<std::int32_t>(file.size()));
        EXPECT_EQ(dib.BitOffset(), static_cast<std::int32_t>(54 + c.colours * 4));
        EXPECT_EQ(dib.SizeInfoHeader(), 40);
        EXPECT_EQ(dib.Width(), c.width);
        EXPECT_EQ(dib.Height(), c.height);
        EXPECT_EQ(dib.Planes(), 1);
        EXPECT_EQ(dib.BitCount(), c.bitCount);
        EXPECT_EQ(dib.Compression(), 0);
        EXPECT_EQ(dib.SizeImage(), static_cast<std::int32_t>(layout.pixelBytes));
        EXPECT_EQ(dib.ClrUsed(), static_cast<std::int32_t>(c.colours));
        EXPECT_EQ(std::vector<std::uint8_t>(dib.PointerToBitmapInfo(), dib.PointerToBitmapInfo() + dib.SizeBitmapInfo()),
                  std::vector<std::uint8_t>(headers.begin() + 14, headers.end()));
        EXPECT_EQ(std::vector<std::uint8_t>(dib.PointerToBits(), dib.PointerToBits() + dib.SizeImage()), pixels);
    }
}

}  // namespace
}  // namespace snapmoth
