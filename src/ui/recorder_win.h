// The recording, from its start to the opened video: the frame clock, the indicator frmVideo,
// the timer that brings the compression dialog forward, and the finish with its encoder. The main
// window's hotkey poll starts and stops it; the main window hands it the messages meant for it.
#pragma once

#include "app/app_state.h"
#include "capture/bmp_file_win.h"
#include "ui/video_indicator_win.h"
#include "encode/avi_encoder_win.h"
#include "record/frame_recorder_win.h"
#include "finish/leftover_frames.h"
#include "finish/recording_finish.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace snapmoth {

class Recorder final : private FinishHost, private EncoderHost {
public:
    // Timers and reports go to owner, the main window, which lives as long as the recorder.
    Recorder(AppState& state, StoredSettings& settings, HWND owner);

    // Shows frmVideo with "Start capture..." and starts the frame clock (on a thread of its own,
    // which no window of the program can hold up).
    void start();
    // Stops the frame clock, puts frmVideo out of sight and runs the finish.
    void stop();
    // True while the finish runs: its dialogs dispatch the hotkey poll.
    bool finishing() const { return finishing_; }
    // The recording's state, which the hotkey poll decides on.
    RecordingState& recording() { return recording_; }
    // At start: when an interrupted recording left its frames behind, asks the user whether to
    // make the video of them (or delete them), once the program's windows are up.
    void offerLeftoverFrames();
    // The session ends and the process with it: the frame clock stops, abandoning the frame it
    // was taking, so every frame file is complete; an encoding under way stops after the frame it
    // writes, its video up to date and unfinished. The next start offers what is left, as after a
    // kill.
    void endSession();

    // The settings window unloads the indicator when it shows, also during a recording.
    void unloadIndicator() override;

    // The owner's window procedure offers every message here first; true when it was the
    // recorder's.
    bool handleMessage(UINT message, WPARAM wParam);

private:
    enum TimerId : UINT_PTR { Timer4Id = 4 };
    static constexpr UINT kDialogTimerMs = 200;  // Timer4: looks for the compression dialog

    // What the frame clock reports: a frame written, or the recording ended by a failure.
    void onFrameReport(FrameRecorder::Report report, std::int32_t frame);
    // The frame clock stops; FrameCount is the last frame file written.
    void stopFrameClock();
    void Timer4_Timer();
    // Takes the indicator out of sight at once, still loaded: the stop does so, and the encoder
    // shows it again for the progress. Unloading waits for the window manager (without one it
    // takes seconds), so the finish and the settings window leave that to the thread's next idle
    // moment, which the dialog and the player do not wait for.
    void putIndicatorAway();
    void finishLeftoverFrames();
    // The last of the frames, when the interruption cut its file off in the middle of its rows,
    // gets the rows it lacks (FindCutOffFrame), so that it is a whole frame.
    void completeCutOffFrame(const LeftoverFrames& leftover);
    FramesToEncode leftoverFramesToEncode(const LeftoverFrames& leftover);

    // FinishHost
    void sizeOutputBufferToScreen() override;
    bool fileExists(const std::wstring& path) override;
    bool removeFile(const std::wstring& path) override;
    std::vector<std::wstring> filesMatching(const std::wstring& pattern) override;
    void enableDialogTimer(bool enabled) override;
    EncodeOutcome encodeFramesToAvi(const std::wstring& path, const FramesToEncode& frames) override;
    void reportFramesKept() override;
    void reportNothingKept() override;
    bool programExists(const std::wstring& path) override;
    std::wstring defaultVideoProgram() override;
    void openInProgram(const std::wstring& program, const std::wstring& file) override;

    // EncoderHost
    SIZE previewSize() override;
    void showPreview(const BITMAPINFO* format, const void* bits) override;
    void showProgress(const std::wstring& text) override;
    void prepareProgressWindow() override;

    AppState& state_;
    StoredSettings& settings_;
    HWND owner_;
    RecordingState recording_;  // before frmVideo, which keeps a reference to it
    VideoIndicator frmVideo;
    FrameRecorder frames_;
    RecordedFrames recorded_;
    SIZE outputSize_{};
    bool finishing_ = false;
    bool frameWriteFailed_ = false;
    bool indicatorPutAway_ = false;
};

}  // namespace snapmoth
