#include "finish/leftover_frames.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace snapmoth
