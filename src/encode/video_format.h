// The format of a video's frames, chosen from the frame files of its recording: the depth the
// screen's frames have, not that of one odd frame (a user's file in the place of frame 1, a grab
// made while the screen had another depth). Frames of another depth are converted to it as they
// are stretched.
#pragma once

#include "encode/c_dib.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace snapmoth {

// What the headers of one frame file say about its colours.
struct FrameShape {
    std::uint16_t bitCount = 0;
    std::vector<std::uint8_t> colourTable;  // of an 8-bit frame: its entries, 4 bytes each
    friend bool operator==(const FrameShape&, const FrameShape&) = default;
};

// The video's frames: 24 bits, or 8 bits with a colour table of at most 256 entries.
struct VideoFormat {
    std::uint16_t bitCount = 24;
    std::vector<std::uint8_t> colourTable;
    friend bool operator==(const VideoFormat&, const VideoFormat&) = default;
};

// 8 bits when most of the frames are 8-bit (the frames of a 256-colour screen), with the colour
// table most of those share (the first one's among equals); 24 bits otherwise, which holds the
// colours of every other depth.
VideoFormat ChooseVideoFormat(std::span<const FrameShape> frames);

// The frames first..last to look at: first, last and others spread evenly between, at most
// count of them, in ascending order.
std::vector<std::int32_t> SampledFrames(std::int32_t first, std::int32_t last, std::int32_t count);

// The shape the headers of the file give; nothing when it cannot be read or names no bitmap of
// a bit count the loader takes. Reads the headers and the colour table only, and reports nothing:
// the loader reports a frame that does not load when its turn comes.
std::optional<FrameShape> ReadFrameShape(DibFileSystem& files, const std::wstring& path);

// The format of the video of frames first..last, from the shapes of up to kSampledFrames of them.
inline constexpr std::int32_t kSampledFrames = 9;
VideoFormat ChooseVideoFormat(DibFileSystem& files, const std::wstring& tempDir, std::int32_t first, std::int32_t last);

}  // namespace snapmoth
