// The output buffer and GDI on frames loaded from real files: GDI reads no byte beyond what the
// loader loaded. Each frame's information block and pixels are copied to memory that ends where
// a page ends, with pages after it that fault, so a read past either is caught and counted.
#include "encode/frame_scaler_win.h"

#include "../unit/crafted_bmp.h"
#include "../unit/dib_fakes.h"
#include "guarded_bytes_win.h"
#include "encode/c_dib_win.h"

#include "scratch_folder.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace snapmoth {
namespace {

constexpr SIZE kOutput{45, 31};  // 135-byte rows at 24 bits: padded
constexpr std::size_t kMasksAt = 54;
constexpr std::size_t kV5ColourSpaceAt = 14 + 56;
const std::vector<std::pair<std::size_t, std::uint32_t>> kRgb565 = {
    {kMasksAt, 0xF800}, {kMasksAt + 4, 0x07E0}, {kMasksAt + 8, 0x001F}};
const std::vector<std::pair<std::size_t, std::uint32_t>> kRgb888 = {
    {kMasksAt, 0xFF0000}, {kMasksAt + 4, 0xFF00}, {kMasksAt + 8, 0xFF}};

class FrameScalerTest : public testing::Test {
protected:
    std::wstring write(const std::wstring& name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path path = folder_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good());
        return path.wstring();
    }

    // An output buffer in the format a first frame of that bit count gives it.
    std::unique_ptr<FrameScaler> scalerAfter(const CraftedBmp& first) {
        cDib dib{files_, messages_};
        EXPECT_TRUE(dib.CreateFromFile(write(L"first.bmp", first.bytes())));
        auto scaler = std::make_unique<FrameScaler>(kOutput, dib);
        EXPECT_TRUE(*scaler);
        return scaler;
    }

    ScratchFolder folder_{L"snapmoth-scaler"};
    Win32DibFileSystem files_;
    RecordingDibMessages messages_;
};

// Frames a user might leave in place of the recorder's, each one the loader accepts.
const CraftedBmp kAcceptedFrames[] = {
    {.name = "biSizeImage beyond the rows", .sizeImage = 40},
    {.name = "8-bit with 2 colours", .offBits = 62, .width = 5, .height = 2, .bitCount = 8, .sizeImage = 16,
     .clrUsed = 2},
    {.name = "4-bit with 16 colours, biClrUsed 0", .offBits = 118, .width = 3, .height = 1, .bitCount = 4,
     .sizeImage = 4},
    {.name = "1-bit, 33 pixels a row", .offBits = 62, .width = 33, .height = 2, .bitCount = 1, .sizeImage = 16},
    {.name = "1-bit after a 64-byte header", .offBits = 14 + 64 + 8, .infoSize = 64, .width = 4, .bitCount = 1,
     .sizeImage = 8},
    {.name = "16-bit, masks after a 40-byte header", .offBits = 66, .width = 3, .bitCount = 16, .compression = 3,
     .sizeImage = 16, .words = kRgb565},
    {.name = "32-bit V5 header, masks inside", .offBits = 14 + 124, .infoSize = 124, .width = 2, .bitCount = 32,
     .compression = 3, .sizeImage = 16, .words = {kRgb888[0], kRgb888[1], kRgb888[2], {kV5ColourSpaceAt, 0x73524742}}},
    {.name = "32-bit with a colour table to optimise for", .offBits = 62, .width = 2, .bitCount = 32,
     .sizeImage = 16, .clrUsed = 2},
    {.name = "24-bit top-down", .width = 4, .height = -3, .sizeImage = 36},
    {.name = "widest: 32768 x 1 at 1 bit", .offBits = 62, .width = 32768, .height = 1, .bitCount = 1,
     .sizeImage = 0, .length = 62 + 4096},
    {.name = "tallest: 1 x 32768 at 1 bit, top-down", .offBits = 62, .width = 1, .height = -32768, .bitCount = 1,
     .sizeImage = 0, .length = 62 + 4 * 32768},
    {.name = "a screen of rows, biSizeImage 0", .width = 1280, .height = 1024, .sizeImage = 0,
     .length = 54 + 3840 * 1024},
};

TEST_F(FrameScalerTest, DrawsAcceptedFramesFromTheBytesLoadedAlone) {
    const std::unique_ptr<FrameScaler> outputs[] = {
        scalerAfter({.name = "24-bit first frame"}),
        scalerAfter({.offBits = 1078, .width = 4, .bitCount = 8, .sizeImage = 8}),
    };
    cDib dib{files_, messages_};
    for (const CraftedBmp& c : kAcceptedFrames) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dib.CreateFromFile(write(L"~screen2.bmp", c.bytes())));
        const GuardedBytes block({dib.PointerToBitmapInfo(), static_cast<std::size_t>(dib.SizeBitmapInfo())});
        const GuardedBytes pixels({dib.PointerToBits(), static_cast<std::size_t>(dib.SizeImage())});
        ASSERT_TRUE(block && pixels);
        for (const auto& output : outputs) {
            SCOPED_TRACE(output->format()->bmiHeader.biBitCount == 8 ? "onto 8 bits" : "onto 24 bits");
            EXPECT_TRUE(output->draw(reinterpret_cast<const BITMAPINFO*>(block.data()), pixels.data()));
            EXPECT_EQ(block.pagesTouched(), 0) << "read " << block.firstTouchPastEnd() << " bytes past the header";
            EXPECT_EQ(pixels.pagesTouched(), 0) << "read " << pixels.firstTouchPastEnd() << " bytes past the pixels";
        }
    }
    EXPECT_TRUE(messages_.shown.empty());
}

struct RawDrawCase {
    CraftedBmp bitmap;
    bool readsPastHeader;
    bool readsPastPixels;
};

// What the encoder did before the loader checked headers: it handed GDI the file's own blocks.
// The loader now refuses each of these files; drawn raw, GDI reads past them, which is what the
// guard above would see if the loader accepted one.
const RawDrawCase kRawDraws[] = {
    {{.name = "reported: 1280 x 1024 x 24, biSizeImage 16, 16 bytes", .width = 1280, .height = 1024,
      .sizeImage = 16}, false, true},
    {{.name = "8-bit without colour table", .width = 4, .bitCount = 8, .sizeImage = 8}, true, false},
    {{.name = "8-bit, 2 colours named, 1 present", .offBits = 58, .width = 4, .bitCount = 8, .sizeImage = 8,
      .clrUsed = 2}, true, false},
};

TEST_F(FrameScalerTest, FilesTheLoaderRefusesMakeGdiReadPastTheirBytes) {
    const std::unique_ptr<FrameScaler> output = scalerAfter({.name = "24-bit first frame"});
    cDib dib{files_, messages_};
    for (const RawDrawCase& c : kRawDraws) {
        SCOPED_TRACE(c.bitmap.name);
        const std::vector<std::uint8_t> file = c.bitmap.bytes();
        EXPECT_FALSE(dib.CreateFromFile(write(L"~screen3.bmp", file)));

        const std::size_t offset = c.bitmap.offBits;
        const GuardedBytes block({file.data() + 14, offset - 14});
        const GuardedBytes pixels({file.data() + offset, file.size() - offset});
        ASSERT_TRUE(block && pixels);
        output->draw(reinterpret_cast<const BITMAPINFO*>(block.data()), pixels.data());
        EXPECT_EQ(block.pagesTouched() > 0, c.readsPastHeader);
        EXPECT_EQ(pixels.pagesTouched() > 0, c.readsPastPixels);
    }
}

}  // namespace
}  // namespace snapmoth

namespace snapmoth {
namespace {

// The buffer is drawn in bands of rows: every pixel comes from where one stretch of the whole
// frame puts it, so the scaled frames are what they were when it was drawn at once.
TEST_F(FrameScalerTest, DrawsEveryPixelWhereOneStretchOfTheWholeFramePutsIt) {
    const struct {
        const char* what;
        CraftedBmp frame;
        SIZE output;
    } cases[] = {
        {"a screen to the video's size",
         {.width = 1920, .height = 1080, .sizeImage = 1920 * 3 * 1080, .fill = 11}, {1916, 1076}},
        {"a window enlarged",
         {.width = 301, .height = 203, .sizeImage = 904 * 203, .fill = 23}, {1916, 1076}},
        {"a tall frame, top-down, shrunk",
         {.width = 640, .height = -2000, .sizeImage = 1920 * 2000, .fill = 5}, {1276, 1020}},
        {"256 colours",
         {.offBits = 1078, .width = 1280, .height = 1024, .bitCount = 8, .sizeImage = 1280 * 1024}, {1276, 1020}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cDib dib{files_, messages_};
        ASSERT_TRUE(dib.CreateFromFile(write(L"~screen1.bmp", c.frame.bytes())));
        FrameScaler output(c.output, dib);
        ASSERT_TRUE(output);
        ASSERT_TRUE(output.draw(dib));

        // The whole frame stretched at once, as GDI does it, onto a bitmap of the buffer's format.
        const UniqueDc dc(CreateCompatibleDC(nullptr));
        void* bits = nullptr;
        const UniqueBitmap once(CreateDIBSection(dc.get(), output.format(), DIB_RGB_COLORS, &bits, nullptr, 0));
        ASSERT_TRUE(once && bits);
        {
            const ScopedSelect selected(dc.get(), once.get());
            SetStretchBltMode(dc.get(), COLORONCOLOR);
            ASSERT_GT(StretchDIBits(dc.get(), 0, 0, c.output.cx, c.output.cy, 0, 0, dib.Width(), std::abs(dib.Height()),
                                    dib.PointerToBits(), reinterpret_cast<const BITMAPINFO*>(dib.PointerToBitmapInfo()),
                                    DIB_RGB_COLORS, SRCCOPY),
                      0);
            GdiFlush();
        }
        const auto drawn = output.pixels();
        const auto* expected = static_cast<const std::uint8_t*>(bits);
        std::size_t firstDifference = 0;
        while (firstDifference < drawn.size() && drawn[firstDifference] == expected[firstDifference]) ++firstDifference;
        EXPECT_EQ(firstDifference, drawn.size()) << "the pixels differ from byte " << firstDifference;
    }
}

}  // namespace
}  // namespace snapmoth
