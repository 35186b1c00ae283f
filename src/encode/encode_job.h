// What one encoding is asked to do and how it ended: the encoder's side of the finish.
#pragma once

#include "encode/frame_rate.h"

#include <cstdint>
#include <string>

namespace snapmoth {

// The frames an encoding turns into a video: files first..FrameCount of TempDir, taken at rate.
struct FramesToEncode {
    std::int32_t first = 1;
    FrameRate rate;
    // An unfinished video a killed encode left behind, to which the frames are added; empty for a
    // new video.
    std::wstring appendTo;
    // A new video replaces no earlier one, not even capture.avi: it takes a name that is free.
    bool keepVideos = false;
};

// How an encoding ended, and so what the finish does with the frames and the video.
enum class EncodeOutcome {
    Finished,         // every frame is in the video
    Partial,          // a write failed: the video ends at the last frame written (the user was told)
    NothingRecorded,  // not one frame file: the video holds no stream
    Cancelled,        // the compression dialog was not confirmed
    NotEncoded,       // the video could not be begun: every frame file stays (the user is told)
    NotContinued,     // the unfinished video to add to takes no more of these frames (another
                      // compressor, another size): it stays as it is, and so does every frame file
};

}  // namespace snapmoth
