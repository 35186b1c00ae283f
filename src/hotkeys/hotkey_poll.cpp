#include "hotkeys/hotkey_poll.h"

namespace snapmoth {
namespace {

void toggleRecording(AppState& state, PollHost& host) {
    state.IsRecording = !state.IsRecording && !state.StopRequested;
    if (state.IsRecording) {
        state.RecordedWindowTitle = host.windowTitle(state.LastForegroundWindow);
        // Before startRecording: it enables Timer3, whose first tick must write frame 1.
        state.FrameCount = 0;
        host.startRecording();
    } else {
        host.stopRecording();
        state.StopRequested = false;
    }
}

}  // namespace

void PollHotkeys(AppState& state, PollHost& host) {
    state.LastForegroundWindow = host.foregroundWindow();

    // Each key is queried even when its result is ignored: the query clears the "pressed since"
    // bit, so a press the poll ignores (the one that chose the key in the picker, or one made
    // while a finish runs) is swallowed instead of firing at a later poll.
    const bool imageKey = host.asyncKeyState(state.ImageKeyCode) != 0 && !state.SkipNextPoll;
    if (imageKey) {
        host.captureImage();
    } else {
        const bool videoKey = host.asyncKeyState(state.VideoKeyCode) != 0 && !state.SkipNextPoll;
        // A finish dispatches this poll from its compression dialog; starting or stopping then
        // would reset FrameCount over the frames being encoded or run a second finish inside
        // the first (StopRequested stays set until the first finish returns).
        if ((videoKey || state.StopRequested) && !host.finishRunning()) toggleRecording(state, host);
    }
    state.SkipNextPoll = false;
}

}  // namespace snapmoth
