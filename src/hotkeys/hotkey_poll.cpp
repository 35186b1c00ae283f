#include "hotkeys/hotkey_poll.h"

namespace snapmoth {
namespace {

// True when the recording stopped (and its finish ran).
bool toggleRecording(AppState& state, PollHost& host) {
    state.IsRecording = !state.IsRecording && !state.StopRequested;
    if (state.IsRecording) {
        state.RecordedWindowTitle = host.windowTitle(state.LastForegroundWindow);
        // Before startRecording: it starts the frame clock, whose first tick must write frame 1.
        state.FrameCount = 0;
        host.startRecording();
        return false;
    }
    host.stopRecording();
    state.StopRequested = false;
    return true;
}

}  // namespace

void PollHotkeys(AppState& state, PollHost& host) {
    state.LastForegroundWindow = host.foregroundWindow();
    const bool skip = state.SkipNextPoll;

    // Each key is queried even when its result is ignored: the query clears the "pressed since"
    // bit, so a press the poll ignores (the one that chose the key in the picker, or one made
    // while a finish runs) is swallowed instead of firing at a later poll.
    bool forget = false;
    const bool imageKey = host.asyncKeyState(state.ImageKeyCode) != 0 && !skip;
    if (imageKey) {
        forget = host.captureImage();
    } else {
        const bool videoKey = host.asyncKeyState(state.VideoKeyCode) != 0 && !skip;
        // A finish dispatches this poll from its compression dialog; starting or stopping then
        // would reset FrameCount over the frames being encoded or run a second finish inside
        // the first (StopRequested stays set until the first finish returns).
        if ((videoKey || state.StopRequested) && !host.finishRunning()) forget = toggleRecording(state, host);
    }
    // This poll has used the flag up. After a finish or a dialog, though, the next poll reads the
    // keys and forgets them: they may have kept this thread from reading the keyboard for a long
    // while, and a press from before (the one that stopped the recording, or one made in a
    // dialog) would only now reach the key state and start a recording no one asked for.
    state.SkipNextPoll = forget;
}

}  // namespace snapmoth
