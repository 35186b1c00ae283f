#include "record/frame_schedule.h"

#include "app/temp_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace snapmoth {
namespace {

TEST(NextFrameDue, CatchesUpAnOverrunAndDropsOnlyTicksAStallLeftAPeriodBehind) {
    constexpr std::int64_t period = 42;
    const struct {
        const char* what;
        std::int64_t due, now, next;
    } cases[] = {
        {"woken on time", 1000, 1000, 1042},
        {"woken late within the period", 1000, 1030, 1042},
        {"a frame that ended on the next tick: taken at once", 1000, 1042, 1042},
        {"a frame that took just over a period: taken at once", 1000, 1043, 1042},
        {"an overrun just short of a second period", 1000, 1083, 1042},
        {"two periods gone: the tick before is dropped", 1000, 1084, 1084},
        {"a long stall: one frame at once, on the latest tick", 1000, 1000 + 10 * 42 + 5, 1000 + 10 * 42},
        {"woken early", 1000, 990, 1042},
        {"negative clock readings", -100, -90, -58},
        {"negative clock readings, a period late", -100, -50, -58},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NextFrameDue(c.due, c.now, period), c.next);
    }
}

// The recorder's loop on a simulated clock: it wakes at the due time (a little late), takes a
// frame and asks for the next due time. Its mean period stays the clock's, whatever the frames
// take below a period, and however often a frame overruns by less than a period: the cadence
// neither drifts by the frame's own time nor loses a tick to each overrun.
TEST(NextFrameDue, KeepsTheMeanPeriodOfTheClock) {
    constexpr std::int64_t period = 42'000;  // microseconds
    const struct {
        const char* what;
        std::int64_t frameMicroseconds[5];  // taken in turn
    } cases[] = {
        {"quick frames", {3'000, 12'000, 7'500, 9'000, 4'000}},
        {"frames of most of a period", {30'000, 38'000, 41'000, 35'000, 40'000}},
        {"one frame in five overruns by a fifth of a period", {12'000, 12'000, 12'000, 12'000, 50'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int kFrames = 2000;
        std::int64_t due = 0;
        std::int64_t now = 0;
        std::int64_t first = 0;
        std::int64_t last = 0;
        for (int n = 0; n < kFrames; ++n) {
            const std::int64_t woken = std::max(now, due) + 200 + (n * 7919) % 1'500;  // a timer's lateness
            if (n == 0) first = woken;
            last = woken;
            EXPECT_GE(woken, due) << "a frame came before its tick";
            now = woken + c.frameMicroseconds[n % 5];
            due = NextFrameDue(due, now, period);
        }
        const double meanPeriod = static_cast<double>(last - first) / (kFrames - 1);
        EXPECT_NEAR(meanPeriod, period, period * 0.10);
    }
}

TEST(RoomForFrame, TakesAFrameOnlyWhileTheReserveStaysFree) {
    constexpr std::uint64_t frame = 6'220'854;
    constexpr std::uint64_t reserve = 3 * frame;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* what;
        std::uint64_t freeBytes, frameBytes, reserveBytes;
        bool take;
    } cases[] = {
        {"plenty of room", 100 * frame, frame, reserve, true},
        {"exactly the frame and the reserve", frame + reserve, frame, reserve, true},
        {"one byte short", frame + reserve - 1, frame, reserve, false},
        {"room for the frame but not the reserve", 2 * frame, frame, reserve, false},
        {"no reserve asked", frame, frame, 0, true},
        {"nothing free", 0, frame, 0, false},
        {"a sum past the largest number", most, most, 1, false},
        {"the largest number, exactly", most, most - 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RoomForFrame(c.freeBytes, c.frameBytes, c.reserveBytes), c.take);
    }
}

TEST(RecordedFrames, FrameRateFromTheFirstAndLastFrameTimes) {
    const struct {
        const char* what;
        RecordedFrames frames;
        double fps;
    } cases[] = {
        {"25 frames over one second", {25, 1'000'000, 11'000'000, 10'000'000, RecordingEnd::Stopped}, 24.0},
        {"a clock of another frequency", {241, 0, 3'000, 300, RecordingEnd::DiskFull}, 24.0},
        {"one frame has no rate", {1, 5, 5, 1000, RecordingEnd::Stopped}, 0.0},
        {"no frame", {0, 0, 0, 1000, RecordingEnd::CannotWrite}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(c.frames.framesPerSecond(), c.fps);
    }
}

TEST(FrameFilePaths, NamesTheSameFilesAsFrameFilePathWhileReusingOneBuffer) {
    const std::wstring dir = L"C:\\users\\me\\Temp dir";
    FrameFilePaths paths(dir);
    const std::int32_t numbers[] = {1, 9, 10, 99, 1000, 123456, std::numeric_limits<std::int32_t>::max(), 0,
                                    -7, std::numeric_limits<std::int32_t>::min(), 2};
    const wchar_t* buffer = paths.pathOf(1).data();
    for (const std::int32_t n : numbers) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        const std::wstring& path = paths.pathOf(n);
        EXPECT_EQ(path, FrameFilePath(dir, n));
        EXPECT_EQ(path.data(), buffer) << "the path was built in a new buffer";
    }
}

}  // namespace
}  // namespace snapmoth
