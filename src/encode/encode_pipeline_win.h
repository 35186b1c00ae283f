// The encoder's steps for every frame after the first (load, stretch, save the scaled frame,
// reload it, write it, delete its files), overlapped across frames: scalers take the next frames
// side by side, the writer puts them into the video in order and hands their files to the
// deleters, through a handful of buffers that go round. The window thread waits for them with its
// messages flowing; what they report reaches it as tasks through its channel.
#pragma once

#include "encode/c_dib.h"
#include "encode/encode_job.h"
#include "encode/user_reports_win.h"
#include "encode/video_file.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace snapmoth {

class EncoderHost;

// What the workers work on: values, fixed for the whole encoding.
struct PipelineFrames {
    std::wstring tempDir;
    std::int32_t first = 0;  // in the video already, its files gone
    std::int32_t last = 0;
    SIZE outputSize{};
};

// Frame k is in the video: its scaled frame file goes. Rather than free its pages, it becomes the
// scaled frame file of a frame so far ahead that no scaler has it yet, which will be written over
// it in place; near the end, remove() deletes it.
void RetireScaledFile(const std::wstring& tempDir, std::int32_t k, std::int32_t last,
                      const std::function<void(std::wstring)>& remove);

// Writes frames first + 1 .. last after frame first, whose scaled frame firstScaled holds (loaded
// with reports as its messages). A frame file missing or not loading, or a scaled frame not
// loading again, repeats the frame before it. On the window thread; returns once every worker has
// ended and every report it made has been shown. Finished, or Partial when a write failed or the
// workers could not all be started (reported once).
EncodeOutcome EncodeTheRest(const PipelineFrames& frames, const cDib& firstFrame, std::unique_ptr<cDib> firstScaled,
                            VideoFile& video, EncoderHost& host, UserReports& reports);

}  // namespace snapmoth
