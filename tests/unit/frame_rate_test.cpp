#include "encode/frame_rate.h"

#include <gtest/gtest.h>

namespace snapmoth {
namespace {

constexpr std::int64_t kQpc = 10'000'000;  // a 10 MHz counter, as Windows' usually is

TEST(RecordedFrameRate, OneFrameEveryMeanInterval) {
    const struct {
        const char* what;
        std::int64_t frames, first, last, perSecond;
        FrameRate expected;
    } cases[] = {
        // 24 frames a second: 41 667 microseconds apart.
        {"frames 1/24 s apart", 241, 5'000, 5'000 + 10 * kQpc, kQpc, {1'000'000, 41'667}},
        // 14.4 s at 21.7 frames a second: the video lasts 14.4 s plus one interval.
        {"an uneven clock", 313, 0, 144'000'000, kQpc, {1'000'000, 46'154}},
        {"milliseconds as ticks", 3, 1'000, 1'100, 1'000, {1'000'000, 50'000}},
        {"one frame", 1, 7, 7, kQpc, kSingleFrameRate},
        {"no frame", 0, 0, 0, kQpc, kSingleFrameRate},
        {"two frames at one time", 2, 9, 9, kQpc, kSingleFrameRate},
        {"a clock that went back", 5, 100, 50, kQpc, kSingleFrameRate},
        {"faster than 30 a second", 100, 0, kQpc, kQpc, {1'000'000, 33'333}},
        {"slower than 1 a second", 3, 0, 10 * kQpc, kQpc, {1'000'000, 1'000'000}},
        {"a span of years", 2, 0, INT64_MAX, kQpc, {1'000'000, 1'000'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RecordedFrameRate(c.frames, c.first, c.last, c.perSecond), c.expected);
    }
}

}  // namespace
}  // namespace snapmoth
