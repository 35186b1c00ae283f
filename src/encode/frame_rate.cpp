#include "encode/frame_rate.h"

#include <algorithm>
#include <cmath>

namespace snapmoth {
namespace {

constexpr std::uint32_t kMicrosecondsPerSecond = 1'000'000;
constexpr std::int64_t kShortestInterval = kMicrosecondsPerSecond / 30;  // 30 frames a second
constexpr std::int64_t kLongestInterval = kMicrosecondsPerSecond;        // 1 frame a second

}  // namespace

FrameRate RecordedFrameRate(std::int64_t frames, std::int64_t firstTicks, std::int64_t lastTicks,
                            std::int64_t ticksPerSecond) {
    if (frames < 2 || lastTicks <= firstTicks || ticksPerSecond <= 0) return kSingleFrameRate;
    // The mean interval, rounded to the microsecond: (last - first) / (frames - 1). A double holds
    // any span a clock can give well within that.
    const double seconds = static_cast<double>(lastTicks - firstTicks) / static_cast<double>(ticksPerSecond);
    const double interval = std::round(seconds * kMicrosecondsPerSecond / static_cast<double>(frames - 1));
    const auto clamped = static_cast<std::int64_t>(
        std::clamp(interval, static_cast<double>(kShortestInterval), static_cast<double>(kLongestInterval)));
    return {kMicrosecondsPerSecond, static_cast<std::uint32_t>(clamped)};
}

}  // namespace snapmoth
