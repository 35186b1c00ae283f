#include "finish/recording_finish.h"

#include "app/temp_files.h"

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace snapmoth {
std::wstring ChooseVideoFile(const std::wstring& tempDir, FinishHost& host, bool keepVideos) {
    for (std::int32_t n = 1; n <= kLastVideoName; ++n) {
        // A video left from an earlier recording goes first: a failed encoding must never show it.
        const std::wstring path = VideoFilePath(tempDir, n);
        if (!host.fileExists(path) || (!keepVideos && host.removeFile(path))) return path;
    }
    return {};
}

namespace {

// The names matching pattern that numberOf gives a number of at most last.
template <class NumberOf>
std::vector<std::wstring> numberedUpTo(FinishHost& host, const std::wstring& pattern, NumberOf numberOf,
                                       std::int32_t last) {
    std::vector<std::wstring> names;
    for (std::wstring& name : host.filesMatching(pattern)) {
        const std::optional<std::int32_t> n = numberOf(name);
        if (n && *n <= last) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

void DeleteRecordingFiles(const std::wstring& tempDir, FinishHost& host, std::int32_t lastFrame, bool keepFrames) {
    const auto removeAll = [&](const std::vector<std::wstring>& names) {
        for (const std::wstring& name : names) host.removeFile(tempDir + L"\\" + name);
    };
    if (!keepFrames) removeAll(numberedUpTo(host, FrameFilePattern(tempDir), FrameNumberOf, lastFrame));
    removeAll(numberedUpTo(host, ScaledFramePattern(tempDir), ScaledFrameNumberOf, std::numeric_limits<std::int32_t>::max()));
}

namespace {

// The still capture goes with the frames when it is a bitmap file: its name is then one of the
// family the frames belong to ("~screen", then ".bmp" in any case), as it always was.
void DeleteBitmapCapture(const AppState& state, FinishHost& host) {
    if (ImgExt(state.ImageFormat) == L".BMP") host.removeFile(CaptureFilePath(state.TempDir, state.ImageFormat));
}

// A frame of the recording is still on disk.
bool AnyFrameOf(const AppState& state, std::int32_t lastFrame, FinishHost& host) {
    return !numberedUpTo(host, FrameFilePattern(state.TempDir), FrameNumberOf, lastFrame).empty();
}

}  // namespace

void FinishRecording(const AppState& state, RecordingState& recording, FinishHost& host, const FramesToEncode& frames) {
    recording.CompressionCancelled = false;
    host.sizeOutputBufferToScreen();
    const auto encodeInto = [&host](const std::wstring& path, const FramesToEncode& job) {
        if (path.empty()) return EncodeOutcome::NotEncoded;
        host.enableDialogTimer(true);
        return host.encodeFramesToAvi(path, job);
    };
    std::wstring video =
        frames.appendTo.empty() ? ChooseVideoFile(state.TempDir, host, frames.keepVideos) : frames.appendTo;
    EncodeOutcome outcome = encodeInto(video, frames);
    if (outcome == EncodeOutcome::NotContinued) {
        // The unfinished video keeps the frames it holds; the rest of its recording becomes a
        // video of its own under the next free name, as frames of another format do.
        FramesToEncode own = frames;
        own.appendTo.clear();
        own.keepVideos = true;
        video = ChooseVideoFile(state.TempDir, host, true);
        outcome = encodeInto(video, own);
    }
    // A new video that could not be begun holds nothing: it goes, and no player is handed it.
    if (outcome == EncodeOutcome::NotEncoded && !video.empty() && video != frames.appendTo) host.removeFile(video);
    // Frames that are not in a video stay for the user (and for the next start, which offers
    // them); the scaled frames are made again from them.
    const bool keepFrames = outcome == EncodeOutcome::Partial || outcome == EncodeOutcome::NotEncoded;
    DeleteRecordingFiles(state.TempDir, host, recording.FrameCount, keepFrames);
    if (!keepFrames) DeleteBitmapCapture(state, host);
    host.unloadIndicator();
    host.enableDialogTimer(false);

    if (outcome == EncodeOutcome::NotEncoded) {
        // Told where the frames are, or that there is none: nothing at all could be written.
        if (AnyFrameOf(state, recording.FrameCount, host))
            host.reportFramesKept();
        else
            host.reportNothingKept();
        return;
    }
    if (recording.CompressionCancelled) {
        host.removeFile(video);
        return;
    }
    // A program found in its place is the setting from now on (the discovery stores it); when
    // none is, the setting stays as it is, in memory as in the store, and nothing opens.
    const std::wstring program =
        host.programExists(state.VideoProgram) ? state.VideoProgram : host.defaultVideoProgram();
    if (program.empty()) return;
    host.openInProgram(program, video);
}

}  // namespace snapmoth
