// The 500 ms poll of the two hotkeys: image capture on the image key, start and stop of a
// recording on the video key or the indicator's Stop request. The poll makes only the decision,
// on the recording state the Recorder keeps; the effects on windows and timers are the host's.
#pragma once

#include "app/app_state.h"

#include <cstdint>
#include <string>

namespace snapmoth {

inline constexpr unsigned kHotkeyPollMs = 500;

// What one poll needs from the program; frmMain implements it.
class PollHost {
public:
    // The key-state query: bit 15 set while the key is down, bit 0 when it was pressed since
    // the previous query (which the query clears). A code no key produces reads 0.
    virtual std::int16_t asyncKeyState(std::int16_t code) = 0;
    virtual WindowId foregroundWindow() = 0;
    virtual std::wstring windowTitle(WindowId window) = 0;
    // True while a recording finish runs: its compression dialog dispatches this poll.
    virtual bool finishRunning() = 0;
    // Grab the active window or the screen (as ActiveWindowMode says), then the image output.
    // True when it kept the user in a dialog of the program (a report) for a while.
    virtual bool captureImage() = 0;
    // Show frmVideo with "Start capture..." and start the frame clock (the design's Timer3).
    virtual void startRecording() = 0;
    // Stop the frame clock, put frmVideo out of sight, run FinishRecording.
    virtual void stopRecording() = 0;

protected:
    ~PollHost() = default;
};

// One tick of Timer1, on the recording kept by the Recorder.
void PollHotkeys(AppState& state, RecordingState& recording, PollHost& host);

}  // namespace snapmoth
