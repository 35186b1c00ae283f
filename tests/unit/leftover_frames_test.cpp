#include "finish/leftover_frames.h"

#include "capture/bmp_file.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace snapmoth {
namespace {

TEST(FindLeftoverFrames, TheFramesOnDiskByTheProgramsOwnNames) {
    const struct {
        const char* what;
        std::vector<std::wstring> names;
        std::optional<LeftoverFrames> found;
    } cases[] = {
        {"nothing left", {L"capture.avi", L"~screen.BMP", L"tempbmp.bmp"}, std::nullopt},
        {"killed while recording", {L"~screen1.bmp", L"~screen2.bmp", L"~screen3.bmp"}, LeftoverFrames{1, 3}},
        {"killed while encoding: the first frames are in the video",
         {L"capture.avi", L"~screen41.bmp", L"~video41.bmp", L"~screen42.bmp", L"~screen82.bmp"},
         LeftoverFrames{41, 82}},
        {"a user's look-alike files", {L"~screenshot of invoice.bmp", L"~screen07.bmp", L"~video3.bmp"}, std::nullopt},
        // The run that begins at the lowest number, across gaps of at most 64 missing frames.
        {"a stray frame far away", {L"~screen1.bmp", L"~screen2.bmp", L"~screen51.bmp", L"~screen3000.bmp"},
         LeftoverFrames{1, 51}},
        {"killed while recording, a stray beside", {L"~screen3000.bmp", L"~screen1.bmp", L"~screen2.bmp"},
         LeftoverFrames{1, 2}},
        {"64 missing", {L"~screen40.bmp", L"~screen105.bmp", L"~screen106.bmp"}, LeftoverFrames{40, 106}},
        {"65 missing", {L"~screen40.bmp", L"~screen106.bmp", L"~screen107.bmp"}, LeftoverFrames{40, 40}},
        {"only a stray", {L"capture.avi", L"~screen3000.bmp"}, LeftoverFrames{3000, 3000}},
        {"the highest numbers", {L"~screen2147483647.bmp", L"~screen2147483630.bmp", L"~screen1000000000.bmp"},
         LeftoverFrames{1000000000, 1000000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FindLeftoverFrames(c.names), c.found);
    }
}

// The headers of a frame file as the recorder writes it.
std::vector<std::uint8_t> frameHeaders(std::int32_t width, std::int32_t height, std::uint16_t bits, std::byte shade = {}) {
    std::vector<std::byte> table(bits == 8 ? 1024 : 0, shade);
    return BmpHeaders(BmpLayoutFor(width, height, bits), table);
}

TEST(FindCutOffFrame, ALastFrameCutOffIsCompletedFromTheOneBeforeWhenItCan) {
    const std::vector<std::uint8_t> rgb = frameHeaders(640, 480, 24);           // 54 + 921600 bytes
    const std::vector<std::uint8_t> grey = frameHeaders(640, 480, 8);           // 1078 + 307200
    const std::vector<std::uint8_t> otherGrey = frameHeaders(640, 480, 8, std::byte{9});
    const std::vector<std::uint8_t> smaller = frameHeaders(320, 240, 24);
    std::vector<std::uint8_t> v5 = rgb;
    v5[14] = 124;
    const std::vector<std::uint8_t> none;
    const struct {
        const char* what;
        std::vector<std::uint8_t> headers;
        std::uint64_t length;
        std::vector<std::uint8_t> previous;
        std::uint64_t previousLength;
        std::optional<CutOffFrame> cut;
    } cases[] = {
        {"whole", rgb, 54 + 921600, rgb, 54 + 921600, std::nullopt},
        {"cut, the one before alike", rgb, 5000, rgb, 54 + 921600, CutOffFrame{5000, 54 + 921600, true}},
        {"cut right after its headers", rgb, 54, rgb, 54 + 921600, CutOffFrame{54, 54 + 921600, true}},
        {"cut, the one before cut too", rgb, 5000, rgb, 6000, CutOffFrame{5000, 54 + 921600, false}},
        {"cut, the one before of another size", rgb, 5000, smaller, 54 + 230400, CutOffFrame{5000, 54 + 921600, false}},
        {"cut, no frame before", rgb, 5000, none, 0, CutOffFrame{5000, 54 + 921600, false}},
        {"8-bit cut, the one before alike", grey, 2000, grey, 1078 + 307200, CutOffFrame{2000, 1078 + 307200, true}},
        {"8-bit cut, the one before of other colours", grey, 2000, otherGrey, 1078 + 307200,
         CutOffFrame{2000, 1078 + 307200, false}},
        {"cut in its colour table, the one before alike", std::vector(grey.begin(), grey.begin() + 600), 600, grey,
         1078 + 307200, CutOffFrame{600, 1078 + 307200, true}},
        {"cut in its headers, the one before alike", std::vector(rgb.begin(), rgb.begin() + 30), 30, rgb, 54 + 921600,
         CutOffFrame{30, 54 + 921600, true}},
        {"empty, the one before whole", none, 0, rgb, 54 + 921600, CutOffFrame{0, 54 + 921600, true}},
        {"cut in its headers, the one before cut too", std::vector(rgb.begin(), rgb.begin() + 30), 30, rgb, 6000,
         std::nullopt},
        {"cut in its headers, the one before of another size", std::vector(rgb.begin(), rgb.begin() + 30), 30, smaller,
         54 + 230400, std::nullopt},
        {"empty, no frame before", none, 0, none, 0, std::nullopt},
        {"cut in its colour table, the one before of other colours", std::vector(grey.begin(), grey.begin() + 600), 600,
         otherGrey, 1078 + 307200, std::nullopt},
        {"not the recorder's kind", v5, 5000, rgb, 54 + 921600, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FindCutOffFrame(c.headers, c.length, c.previous, c.previousLength), c.cut);
    }
}

}  // namespace
}  // namespace snapmoth
