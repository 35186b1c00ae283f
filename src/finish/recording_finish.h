// What happens after a recording stops: the frames become a video file, the temporary frames go,
// and the video opens in the video program (found first when the configured one is gone).
#pragma once

#include "app/app_state.h"
#include "encode/encode_job.h"

#include <cstdint>
#include <string>
#include <vector>

namespace snapmoth {

// The services the finish needs from the program; the recorder implements them.
class FinishHost {
public:
    // The video's frames take the screen's size, less the output buffer's border.
    virtual void sizeOutputBufferToScreen() = 0;
    virtual bool fileExists(const std::wstring& path) = 0;
    // Removes the file; false when it is there and cannot go (another program holds it open).
    virtual bool removeFile(const std::wstring& path) = 0;
    // The names (without folder) of the files matching the pattern.
    virtual std::vector<std::wstring> filesMatching(const std::wstring& pattern) = 0;
    // Timer4, which brings the compression dialog to the front.
    virtual void enableDialogTimer(bool enabled) = 0;
    virtual EncodeOutcome encodeFramesToAvi(const std::wstring& path, const FramesToEncode& frames) = 0;
    virtual void unloadIndicator() = 0;
    // The frames stay in the temporary directory: the user is told where.
    virtual void reportFramesKept() = 0;
    // No video could be begun and no frame is there either: the user is told nothing could be
    // written to the temporary directory.
    virtual void reportNothingKept() = 0;
    // True when the path names a program file that exists.
    virtual bool programExists(const std::wstring& path) = 0;
    virtual std::wstring defaultVideoProgram() = 0;
    virtual void openInProgram(const std::wstring& program, const std::wstring& file) = 0;

protected:
    ~FinishHost() = default;
};

// The video file a new recording is written to: "capture.avi", replacing the one of the last
// recording; when another program holds that one open, the next name after it that is free.
// With keepVideos, the first name that is not taken at all. Empty when none is.
std::wstring ChooseVideoFile(const std::wstring& tempDir, FinishHost& host, bool keepVideos = false);

// Deletes the frame files of a recording, frames up to lastFrame, and every scaled frame file of
// the temporary directory: the names the program gives them, nothing else that looks alike (nor
// a frame numbered past the recording's, which is no part of it). Scaled frames only, with
// keepFrames.
void DeleteRecordingFiles(const std::wstring& tempDir, FinishHost& host, std::int32_t lastFrame, bool keepFrames);

void FinishRecording(const AppState& state, RecordingState& recording, FinishHost& host, const FramesToEncode& frames);

}  // namespace snapmoth
