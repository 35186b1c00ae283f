// Turning the frame files of a finished recording into one AVI file: every frame stretched to
// the output size, saved as a scaled frame file, reloaded and written as a key frame of the
// one video stream, with the compressor the user picks in the platform's dialog.
#pragma once

#include "app/app_state.h"
#include "video/video_file_win.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace snapmoth {

// What the encoder needs from the windows: the indicator's progress and the dialog timer.
class EncoderHost {
public:
    // Image1 of the indicator shows the frame (loading the indicator if needed, not showing it).
    virtual void showPreview(const BITMAPINFO* format, const void* bits) = 0;
    // Label1 of the indicator; the indicator is repainted at once, with the latest preview, as
    // the encoding loop dispatches no messages.
    virtual void showProgress(const std::wstring& text) = 0;
    // The indicator grows to show Image1, hides its Stop button and shows itself.
    virtual void prepareProgressWindow() = 0;
    virtual void unloadIndicator() = 0;
    // Timer4, which brings the compression dialog forward, is no longer needed.
    virtual void stopDialogTimer() = 0;
    // The encoder's own reports and the bitmap loader's (style: icon and buttons). By default a
    // modal message box with the application's title; tests keep them instead.
    virtual void showMessage(std::wstring_view text, UINT style);

protected:
    ~EncoderHost() = default;
};

// Writes FrameCount frames of TempDir into the file at path at rate frames a second (kept to 1
// to 30), outputWidth x outputHeight pixels each. Sets CompressionCancelled when the dialog is
// not confirmed. Each frame file and scaled frame file is deleted once its sample is written.
void EncodeFramesToAvi(const std::wstring& path, int rate, AppState& state, VideoFile& video, EncoderHost& host,
                       SIZE outputSize);

}  // namespace snapmoth
