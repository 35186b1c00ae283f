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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FindLeftoverFrames(c.names), c.found);
    }
}

}  // namespace
}  // namespace snapmoth
