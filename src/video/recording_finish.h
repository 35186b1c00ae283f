// What happens after a recording stops: the frames become the video file, the temporary frames
// go, and the video opens in the video program (found first when the configured one is gone).
#pragma once

#include "app/app_state.h"

#include <string>

namespace snapmoth {

inline constexpr int kPlaybackFramesPerSecond = 18;

// The services the finish needs from the program; frmMain implements them.
class FinishHost {
public:
    virtual void initialiseVideoLibrary() = 0;
    virtual void releaseVideoLibrary() = 0;
    // The output buffer takes the screen's size; the video's frames are its drawing area.
    virtual void sizeOutputBufferToScreen() = 0;
    virtual bool fileExists(const std::wstring& pathOrPattern) = 0;
    virtual void deleteFiles(const std::wstring& pattern) = 0;
    // Timer4, which brings the compression dialog to the front.
    virtual void enableDialogTimer(bool enabled) = 0;
    virtual void encodeFramesToAvi(const std::wstring& path, int framesPerSecond) = 0;
    virtual void unloadIndicator() = 0;
    virtual std::wstring defaultVideoProgram() = 0;
    virtual void openInProgram(const std::wstring& program, const std::wstring& file) = 0;

protected:
    ~FinishHost() = default;
};

void FinishRecording(AppState& state, FinishHost& host);

}  // namespace snapmoth
