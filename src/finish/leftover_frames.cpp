#include "finish/leftover_frames.h"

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

}  // namespace snapmoth
