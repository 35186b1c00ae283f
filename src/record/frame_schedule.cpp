#include "record/frame_schedule.h"

#include <limits>

namespace snapmoth {

std::int64_t NextFrameDue(std::int64_t due, std::int64_t now, std::int64_t period) {
    const std::int64_t next = due + period;
    if (now - next < period) return next;
    return due + (now - due) / period * period;  // the latest tick at or before now
}

bool RoomForFrame(std::uint64_t freeBytes, std::uint64_t frameBytes, std::uint64_t reserveBytes) {
    if (frameBytes > std::numeric_limits<std::uint64_t>::max() - reserveBytes) return false;
    return freeBytes >= frameBytes + reserveBytes;
}

double RecordedFrames::framesPerSecond() const {
    if (lastFrame < 2 || lastFrameTime <= firstFrameTime || ticksPerSecond <= 0) return 0;
    const double seconds = static_cast<double>(lastFrameTime - firstFrameTime) / static_cast<double>(ticksPerSecond);
    return (lastFrame - 1) / seconds;
}

namespace {
constexpr std::wstring_view kFramePrefix = L"\\~screen";
constexpr std::wstring_view kFrameSuffix = L".bmp";
constexpr std::size_t kLongestNumber = 11;  // "-2147483648"
}  // namespace

FrameFilePaths::FrameFilePaths(std::wstring_view tempDir) : path_(tempDir), prefixLength_(0) {
    path_.append(kFramePrefix);
    prefixLength_ = path_.size();
    path_.reserve(prefixLength_ + kLongestNumber + kFrameSuffix.size());
}

const std::wstring& FrameFilePaths::pathOf(std::int32_t n) {
    wchar_t digits[kLongestNumber];
    std::size_t count = 0;
    // Counted downwards as unsigned, so that the lowest number has a magnitude too.
    std::uint32_t magnitude = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    path_.resize(prefixLength_);
    if (n < 0) path_.push_back(L'-');
    while (count > 0) path_.push_back(digits[--count]);
    path_.append(kFrameSuffix);
    return path_;
}

}  // namespace snapmoth
