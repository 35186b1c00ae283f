// Frame files an interrupted recording left in the temporary directory: the program was killed,
// or the machine lost power, while it recorded or encoded. The next start offers to finish them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace snapmoth {

// Frames first..last are on disk (some in between may be missing: the encoder repeats the frame
// before a missing one).
struct LeftoverFrames {
    std::int32_t first = 0;
    std::int32_t last = 0;

    std::int32_t count() const { return last - first + 1; }
    friend bool operator==(const LeftoverFrames&, const LeftoverFrames&) = default;
};

// From the names of the files in the temporary directory: the frames among them, by the names the
// program gives its frames; nothing when there is none.
std::optional<LeftoverFrames> FindLeftoverFrames(std::span<const std::wstring> fileNames);

}  // namespace snapmoth
