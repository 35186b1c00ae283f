// Turning the frame files of a finished recording into one AVI file: every frame stretched to
// the output size, saved as a scaled frame file, reloaded and written as a key frame of the
// one video stream, with the compressor the user picks in the platform's dialog. After the first
// frame the work is shared by workers (encode_pipeline_win.h); the window thread keeps the
// dialog, and shows the messages and the indicator's progress they report.
#pragma once

#include "app/app_state.h"
#include "encode/encode_job.h"
#include "encode/video_file.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace snapmoth {

// What the encoder needs from the windows. Called on the window thread only: the workers reach
// it through the window thread's task channel.
class EncoderHost {
public:
    // The size Image1 of the indicator shows a preview at.
    virtual SIZE previewSize() = 0;
    // Image1 shows the frame (loading the indicator if needed, not showing it).
    virtual void showPreview(const BITMAPINFO* format, const void* bits) = 0;
    // Label1 of the indicator, repainted at once with the latest preview.
    virtual void showProgress(const std::wstring& text) = 0;
    // The indicator grows to show Image1, hides its Stop button and shows itself.
    virtual void prepareProgressWindow() = 0;
    virtual void unloadIndicator() = 0;
    // Timer4, which brings the compression dialog forward.
    virtual void enableDialogTimer(bool enabled) = 0;
    // The encoder's own reports and the bitmap loader's (style: icon and buttons). By default a
    // modal message box with the application's title; tests keep them instead.
    virtual void showMessage(std::wstring_view text, UINT style);

protected:
    ~EncoderHost() = default;
};

// Writes frames first..FrameCount of TempDir into the video at path, at the frames' rate,
// outputSize pixels each. Sets CompressionCancelled when the dialog is not confirmed. Each frame
// file and scaled frame file is deleted once its frame is in the video.
//
// The video's frames take the depth most of the recording's frames have (VideoFormat); others
// are converted to it. A frame that cannot be loaded, or that GDI cannot stretch, is reported as
// the loader reports it and repeats the frame before it; when the first ones cannot, the video
// begins at the first frame that does. A scaled frame file whose name another program holds is
// made under a spare name; one that can be made under none (a full disk) ends the video before
// its frame, which stays on disk with every frame after it (before the first frame: NotEncoded).
// A compressor that fails before the first frame is written is reported, and the dialog comes
// again for another choice; a write that fails later ends the video at the last frame written,
// reported once. An unfinished video to add to (frames.appendTo) that cannot be continued is left
// as it is: NotContinued.
EncodeOutcome EncodeFramesToAvi(const std::wstring& path, const FramesToEncode& frames, const AppState& state,
                                RecordingState& recording, VideoFile& video, EncoderHost& host, SIZE outputSize);

// As the session ends, on the window thread while EncodeFramesToAvi runs below (a message its
// wait, or a dialog of it, dispatched): frames being written stop at a frame's end, the video's
// headers and index reach the disk, and it stays unfinished, to be continued at the next start.
// Waits at most timeoutMs; false when no frame was being written.
bool EndEncodingForSession(DWORD timeoutMs);

}  // namespace snapmoth
