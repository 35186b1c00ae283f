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
    // Frames of one recording are numbered one after the other. Some may be missing between two
    // that are there (an encoding cut off was deleting the files of the frames it had written,
    // a few at a time; a user took some out), up to this many, under three seconds of recording;
    // a frame further on is no part of the run, and its gap would be filled with copies.
    static constexpr std::int32_t kMostMissing = 64;

    std::int32_t first = 0;
    std::int32_t last = 0;

    std::int32_t count() const { return last - first + 1; }
    friend bool operator==(const LeftoverFrames&, const LeftoverFrames&) = default;
};

// From the names of the files in the temporary directory: the frames among them, by the names the
// program gives its frames, that make the run beginning at the lowest number; nothing when there is
// none. Frames past a gap of more than kMostMissing numbers are left out: they are no part of the
// recording whose frames come first (a user's file, or what another recording left), and are
// offered once those have become a video.
std::optional<LeftoverFrames> FindLeftoverFrames(std::span<const std::wstring> fileNames);

}  // namespace snapmoth
