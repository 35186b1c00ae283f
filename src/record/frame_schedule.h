// The frame recorder's decisions that need no window system: when the next frame falls due,
// whether the disk still has room for one, the names of the frame files, and what a recording
// amounted to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace snapmoth {

inline constexpr int kFramePeriodMs = 42;

// The due time of the frame after the one due at `due`, on the clock whose time is now `now`: the
// next tick, due + period, even when it has passed already (a frame that overran by less than a
// period), so that the frame is taken at once and the cadence catches up. After a longer stall
// the ticks that fell behind by a period or more are dropped rather than taken in a burst: the
// next frame is the latest tick that has fallen due, taken at once. The cadence keeps its phase
// (every due time is due + k * period), and a frame never comes before its tick. period must be
// positive.
std::int64_t NextFrameDue(std::int64_t due, std::int64_t now, std::int64_t period);

// Whether a frame of frameBytes may be written when the volume has freeBytes free: only while
// reserveBytes stay free after it, so that a recording stopped for a full disk still leaves the
// encoder room to begin.
bool RoomForFrame(std::uint64_t freeBytes, std::uint64_t frameBytes, std::uint64_t reserveBytes);

// Why a recording ended.
enum class RecordingEnd {
    Stopped,       // the caller stopped it
    CannotWrite,   // a frame file could not be created or written
    DiskFull,      // no room left for another frame and the reserve
};

// What a recording left: frame files 1..lastFrame, the first and the last taken at the monotonic
// times firstFrameTime and lastFrameTime (in ticks of ticksPerSecond).
struct RecordedFrames {
    std::int32_t lastFrame = 0;
    std::int64_t firstFrameTime = 0;
    std::int64_t lastFrameTime = 0;
    std::int64_t ticksPerSecond = 1;
    RecordingEnd end = RecordingEnd::Stopped;
    std::int32_t sectionSetsMade = 0;  // times the memory bitmaps were made: once for each size of the area

    // Frames a second between the first and the last frame; 0 with fewer than two frames.
    double framesPerSecond() const;
};

// The path of frame file n, "TempDir\~screen<n>.bmp", built in a buffer kept from frame to frame
// so that a recording allocates nothing per frame.
class FrameFilePaths {
public:
    explicit FrameFilePaths(std::wstring_view tempDir);
    // Valid until the next call.
    const std::wstring& pathOf(std::int32_t n);

private:
    std::wstring path_;
    std::size_t prefixLength_;
};

}  // namespace snapmoth
