#include "finish/leftover_frames.h"

#include "app/temp_files.h"

#include <algorithm>

namespace snapmoth {

std::optional<LeftoverFrames> FindLeftoverFrames(std::span<const std::wstring> fileNames) {
    std::optional<LeftoverFrames> found;
    for (const std::wstring& name : fileNames) {
        const std::optional<std::int32_t> n = FrameNumberOf(name);
        if (!n) continue;
        if (!found) found = LeftoverFrames{*n, *n};
        found->first = std::min(found->first, *n);
        found->last = std::max(found->last, *n);
    }
    return found;
}

}  // namespace snapmoth
