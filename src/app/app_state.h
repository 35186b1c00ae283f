// The program-wide state: the settings read at start and what the handlers keep between events.
// It lives as long as the process and is only touched on the user-interface thread.
#pragma once

#include "app/settings.h"

#include <cstdint>
#include <string>

namespace snapmoth {

// A window handle as portable code sees it.
using WindowId = std::uintptr_t;

struct AppState : Settings {
    std::wstring TempDir;               // no trailing backslash

    std::int16_t EditedHotKey = 0;      // which hotkey the picker edits: 0 image, 1 video
    bool SkipNextPoll = false;          // the next poll ignores both keys
    // A hotkey still held down when a finish forgot the presses made until its end: the next poll
    // ignores that key.
    bool ImageKeyHeld = false;
    bool VideoKeyHeld = false;
    WindowId LastForegroundWindow = 0;  // foreground window seen by the latest poll
    std::wstring RecordedWindowTitle;   // its title when a recording starts
    bool IsRecording = false;
    bool StopRequested = false;         // the indicator's Stop button was pressed
    std::int32_t FrameCount = 0;        // number of the last frame file written
    bool CompressionCancelled = false;  // the compression dialog was not confirmed
};

}  // namespace snapmoth
