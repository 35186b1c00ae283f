#include "video/recording_finish.h"

#include "app/temp_files.h"

namespace snapmoth {

void FinishRecording(AppState& state, FinishHost& host) {
    const std::wstring video = VideoFilePath(state.TempDir);
    state.CompressionCancelled = false;
    host.initialiseVideoLibrary();
    host.sizeOutputBufferToScreen();
    // A failed encoding must never show the previous recording.
    if (host.fileExists(video)) host.deleteFiles(video);
    host.enableDialogTimer(true);
    host.encodeFramesToAvi(video, kPlaybackFramesPerSecond);
    host.releaseVideoLibrary();
    for (const std::wstring& pattern : {FrameFilePattern(state.TempDir), ScaledFramePattern(state.TempDir)}) {
        if (host.fileExists(pattern)) host.deleteFiles(pattern);
    }
    host.unloadIndicator();
    host.enableDialogTimer(false);

    if (state.CompressionCancelled) {
        host.deleteFiles(video);
        return;
    }
    if (!host.fileExists(state.VideoProgram)) state.VideoProgram = host.defaultVideoProgram();
    if (state.VideoProgram.empty()) return;
    host.openInProgram(state.VideoProgram, video);
}

}  // namespace snapmoth
