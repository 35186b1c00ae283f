#include "hotkeys/hotkey_poll.h"

#include <utility>

namespace snapmoth {
namespace {

// A finish may keep this thread from reading the keyboard for a long while, and a press made
// before its end (the one that stopped the recording, or one made in the compression dialog) may
// reach the key state only then: acted on, it would start a recording no one asked for. So the
// keys are read as the finish returns, the video program just started: that clears their
// "pressed since" bits, and a key still held down is left alone by the next poll. A press made
// from now on counts at the next poll, however late that poll runs (unloading the indicator waits
// seconds for a window manager that is not there).
void forgetPressesUntilNow(AppState& state, PollHost& host) {
    state.ImageKeyHeld = host.asyncKeyState(state.ImageKeyCode) < 0;  // bit 15: down now
    state.VideoKeyHeld = host.asyncKeyState(state.VideoKeyCode) < 0;
}

void toggleRecording(AppState& state, RecordingState& recording, PollHost& host) {
    recording.IsRecording = !recording.IsRecording && !recording.StopRequested;
    if (recording.IsRecording) {
        recording.RecordedWindowTitle = host.windowTitle(state.LastForegroundWindow);
        // Before startRecording: it starts the frame clock, whose first tick must write frame 1.
        recording.FrameCount = 0;
        host.startRecording();
        return;
    }
    host.stopRecording();
    recording.StopRequested = false;
    forgetPressesUntilNow(state, host);
}

}  // namespace

void PollHotkeys(AppState& state, RecordingState& recording, PollHost& host) {
    state.LastForegroundWindow = host.foregroundWindow();
    const bool skip = state.SkipNextPoll;
    const bool skipImage = std::exchange(state.ImageKeyHeld, false) || skip;
    const bool skipVideo = std::exchange(state.VideoKeyHeld, false) || skip;

    // Each key is queried even when its result is ignored: the query clears the "pressed since"
    // bit, so a press the poll ignores (the one that chose the key in the picker, or one made
    // while a finish runs) is swallowed instead of firing at a later poll.
    bool forget = false;
    const bool imageKey = host.asyncKeyState(state.ImageKeyCode) != 0 && !skipImage;
    if (imageKey) {
        forget = host.captureImage();
    } else {
        const bool videoKey = host.asyncKeyState(state.VideoKeyCode) != 0 && !skipVideo;
        // A finish dispatches this poll from its compression dialog; starting or stopping then
        // would reset FrameCount over the frames being encoded or run a second finish inside
        // the first (StopRequested stays set until the first finish returns).
        if ((videoKey || recording.StopRequested) && !host.finishRunning()) toggleRecording(state, recording, host);
    }
    // This poll has used the flag up. After a report of the capture, though, the next poll reads
    // the keys and forgets them: the box kept the user, and a press made in it reaches the key
    // state only as it closes.
    state.SkipNextPoll = forget;
}

}  // namespace snapmoth
