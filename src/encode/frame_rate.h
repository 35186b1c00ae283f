// The rate a recording's frames were taken at, which its video declares so that it plays in real
// time. The frames lie evenly spaced in the video, as AVI requires; the frame clock keeps them so.
#pragma once

#include <cstdint>

namespace snapmoth {

// dwRate / dwScale frames a second, as an AVI stream header holds it.
struct FrameRate {
    std::uint32_t rate = 18;
    std::uint32_t scale = 1;

    friend constexpr bool operator==(const FrameRate&, const FrameRate&) = default;
};

// A recording of a single frame (or none) has no rate of its own.
inline constexpr FrameRate kSingleFrameRate{18, 1};

// frames / (time of the last frame - time of the first + one mean interval), times in ticks of
// ticksPerSecond: one frame per mean interval, written as 1 000 000 / the interval in microseconds.
// Kept to 1 to 30 frames a second; kSingleFrameRate below two frames or without a span.
FrameRate RecordedFrameRate(std::int64_t frames, std::int64_t firstTicks, std::int64_t lastTicks,
                            std::int64_t ticksPerSecond);

}  // namespace snapmoth
