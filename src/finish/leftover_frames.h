// Frame files an interrupted recording left in the temporary directory: the program was killed,
// or the machine lost power, while it recorded or encoded. The next start offers to finish them.
#pragma once

#include <cstddef>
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

// The last frame of a run as an interruption leaves it while it goes to the file: a frame file of
// the recorder's own kind (24 bits, or 8 bits with 256 colours) that ends before the rows its
// headers declare. The bytes it lacks, from length to declared, are those of the frame before it
// when that one is whole with the same headers (the screen changes little between two frames),
// else zeros: completed, it is a frame of the recording rather than a damaged one. One cut inside
// its headers, or left empty, is completed so from a whole frame before it whose headers begin
// with what it holds.
struct CutOffFrame {
    std::uint64_t length = 0;    // what the file holds
    std::uint64_t declared = 0;  // what its headers say it holds
    bool fromPrevious = false;
    friend bool operator==(const CutOffFrame&, const CutOffFrame&) = default;
};

// The most a frame file of the recorder's kind holds before its pixels: the file and information
// headers, and an 8-bit frame's colour table.
inline constexpr std::size_t kMostFrameHeaderBytes = 54 + 1024;

// headers: the first bytes of the frame file, up to its pixels (or all it has); previous: the
// same of the frame before it (empty when there is none). Nothing when the frame is whole, or is
// not of the recorder's kind, or is cut off inside its headers without such a frame before it.
std::optional<CutOffFrame> FindCutOffFrame(std::span<const std::uint8_t> headers, std::uint64_t length,
                                           std::span<const std::uint8_t> previous, std::uint64_t previousLength);

}  // namespace snapmoth
