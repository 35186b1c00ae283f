// The program-wide state: the settings read at start, the temporary folder, what the handlers keep
// between events, and the state of the recording, which the Recorder keeps and the poll decides
// on. Only touched on the window thread; workers are given copies of what they need.
#pragma once

#include "app/settings.h"

#include <cstdint>
#include <string>

namespace snapmoth {

// A window handle as portable code sees it.
using WindowId = std::uintptr_t;

// The recording's part of the design's globals.
struct RecordingState {
    std::wstring RecordedWindowTitle;   // the foreground window's title when the recording started
    bool IsRecording = false;
    bool StopRequested = false;         // the indicator's Stop button was pressed
    std::int32_t FrameCount = 0;        // number of the last frame file written
    bool CompressionCancelled = false;  // the compression dialog was not confirmed
};

struct AppState : Settings {
    std::wstring TempDir;               // fixed at start; no trailing backslash

    std::int16_t EditedHotKey = 0;      // which hotkey the picker edits: 0 image, 1 video
    bool SkipNextPoll = false;          // the next poll ignores both keys
    // A hotkey still held down when a finish forgot the presses made until its end: the next poll
    // ignores that key.
    bool ImageKeyHeld = false;
    bool VideoKeyHeld = false;
    WindowId LastForegroundWindow = 0;  // foreground window seen by the latest poll
};

}  // namespace snapmoth
