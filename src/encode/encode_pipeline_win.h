// The encoder's steps for every frame after the first (load, stretch, save the scaled frame,
// reload it, write it, delete its files), overlapped across frames: scalers take the next frames
// side by side, the writer puts them into the video in order and hands their files to the
// deleters, through a handful of buffers that go round. The window thread waits for them with its
// messages flowing; what they report reaches it as tasks through its channel.
#pragma once

#include "encode/c_dib.h"
#include "encode/encode_job.h"
#include "encode/frame_scaler_win.h"
#include "encode/user_reports_win.h"
#include "encode/video_file.h"
#include "encode/video_format.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace snapmoth {

class EncoderHost;

// What the workers work on: values, fixed for the whole encoding.
struct PipelineFrames {
    std::wstring tempDir;
    std::int32_t first = 0;  // in the video already, its files gone
    std::int32_t last = 0;
    SIZE outputSize{};
    VideoFormat format;  // of the output buffers
};

// Saves the buffer as frame k's scaled frame file and loads that into scaled: under its own name,
// or, when that name is another program's (a folder, a file held open) or the file will not load
// back, under a spare name past the recording's frames, which no other frame takes. The name
// it was made under; nothing when neither could be written (the disk is full) and loaded again.
std::optional<std::wstring> MakeScaledFrame(const FrameScaler& output, cDib& scaled, const std::wstring& tempDir,
                                            std::int32_t k, std::int32_t last);

// Frame k is in the video: its frame file goes, and so does its scaled frame file, scaled as
// MakeScaledFrame made it (none when empty). Rather than free its pages, a scaled file under k's
// own name becomes the scaled frame file of a frame so far ahead that no scaler has it yet, which
// will be written over it in place; near the end, or under a spare name, it is deleted. Only a
// file the encoder made is ever moved or deleted.
void RetireFilesOf(const std::wstring& tempDir, std::int32_t k, std::int32_t last, const std::wstring& scaled);

// The encoder's report of a file that could not be written.
inline constexpr std::wstring_view kWriteError = L"There was an error writing the file.";

// The rows a loaded frame holds, as the video takes them.
inline std::span<const std::uint8_t> PixelsOf(const cDib& dib) {
    return {dib.PointerToBits(), static_cast<std::size_t>(std::max(dib.SizeImage(), 0))};
}

// Writes frames first + 1 .. last after frame first, whose scaled frame firstScaled holds (loaded
// with reports as its messages), into buffers of frames.format. A frame file missing or not
// loading, or one GDI cannot stretch (reported as damaged), repeats the frame before it. On the
// window thread; returns once every worker has ended and every report it made has been shown.
// Finished, or Partial when a write failed, a frame's scaled file could be made under no name, or
// the workers could not all be started (reported once): the frames not in the video stay.
EncodeOutcome EncodeTheRest(const PipelineFrames& frames, std::unique_ptr<cDib> firstScaled, VideoFile& video,
                            EncoderHost& host, UserReports& reports);

}  // namespace snapmoth
