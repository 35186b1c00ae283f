#include "finish/leftover_frames.h"

#include "app/little_endian.h"
#include "app/temp_files.h"

#include <algorithm>
#include <vector>

namespace snapmoth {

std::optional<LeftoverFrames> FindLeftoverFrames(std::span<const std::wstring> fileNames) {
    std::vector<std::int32_t> numbers;
    for (const std::wstring& name : fileNames) {
        if (const std::optional<std::int32_t> n = FrameNumberOf(name)) numbers.push_back(*n);
    }
    if (numbers.empty()) return std::nullopt;
    std::ranges::sort(numbers);
    LeftoverFrames run{numbers.front(), numbers.front()};
    for (const std::int32_t n : numbers) {
        if (static_cast<std::int64_t>(n) - run.last - 1 > LeftoverFrames::kMostMissing) break;
        run.last = n;
    }
    return run;
}

namespace {

// The frame size its headers declare, for a frame file as the recorder writes them; nothing for
// any other headers, or too few of them.
std::optional<std::uint64_t> declaredFrameBytes(std::span<const std::uint8_t> headers) {
    constexpr std::size_t kHeaders = 54;
    if (headers.size() < kHeaders || headers[0] != 'B' || headers[1] != 'M') return std::nullopt;
    const std::uint8_t* info = headers.data() + 14;
    const std::uint32_t offBits = le::u32(headers.data() + 10);
    const std::int64_t width = le::s32(info + 4);
    const std::int64_t rows = le::s32(info + 8) < 0 ? -static_cast<std::int64_t>(le::s32(info + 8)) : le::s32(info + 8);
    const std::uint16_t bits = le::u16(info + 14);
    if (le::u32(info) != 40 || le::u16(info + 12) != 1 || le::u32(info + 16) != 0) return std::nullopt;
    if ((bits != 24 || offBits != kHeaders) && (bits != 8 || offBits != kHeaders + 1024)) return std::nullopt;
    if (width < 1 || width > 32768 || rows < 1 || rows > 32768 || headers.size() < offBits) return std::nullopt;
    const std::uint64_t pixels = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4 * static_cast<std::uint64_t>(rows);
    if (le::u32(info + 20) != pixels || le::u32(headers.data() + 2) != offBits + pixels) return std::nullopt;
    return offBits + pixels;
}

}  // namespace

std::optional<CutOffFrame> FindCutOffFrame(std::span<const std::uint8_t> headers, std::uint64_t length,
                                           std::span<const std::uint8_t> previous, std::uint64_t previousLength) {
    const std::optional<std::uint64_t> declared = declaredFrameBytes(headers);
    if (!declared) {
        // Cut inside its headers (or before them): it is the frame before's kind when what it
        // holds begins as that one's headers do, and that one is whole.
        const std::optional<std::uint64_t> before = declaredFrameBytes(previous);
        if (!before || previousLength != *before || length != headers.size() || headers.size() > previous.size() ||
            !std::equal(headers.begin(), headers.end(), previous.begin()))
            return std::nullopt;
        return CutOffFrame{length, *before, true};
    }
    if (length >= *declared) return std::nullopt;
    const std::size_t offBits = le::u32(headers.data() + 10);
    if (length < offBits) return std::nullopt;
    const bool sameHeaders = previous.size() >= offBits && std::equal(headers.begin(), headers.begin() + offBits, previous.begin());
    return CutOffFrame{length, *declared, sameHeaders && previousLength == *declared};
}

}  // namespace snapmoth
