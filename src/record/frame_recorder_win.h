// The frame recorder: grabs the capture area every 42 ms on a thread of its own and writes each
// grab as frame file TempDir\~screenN.bmp (N = 1, 2, ...): byte for byte the file the picture
// saver writes from a grab of the same screen, with the mouse pointer drawn in.
//
// Threading contract
// - start(), stop(), takeFrameReport() and the destructor are called on the window thread (any
//   one thread, the same throughout). None of them waits for a frame: stop() abandons the frames
//   not yet written whole (a partial file is removed) and returns once the recorder's threads
//   have ended, within one band of screen rows or one piece of a file.
// - The capture thread keeps the clock and owns every GDI object it uses (the source DC, one
//   memory DC and the few DIB sections it grabs into in turn, the palette objects) and releases
//   them before it ends. It hands each grab whole to a writer thread of its own, which writes the
//   frame file from the section's memory and touches no GDI object; the clock waits for the
//   writer only when every section still holds a frame to write. No GDI object crosses threads,
//   and no window is touched but the foreground one read from.
// - The recorder reports only by PostMessage(notifyWindow, message, wParam, lParam):
//     wParam kFrameWritten:       frame files up to lParam are complete. Reports are coalesced:
//                                 after one is posted, the next waits until the handler has
//                                 called takeFrameReport(), which gives the newest number, so the
//                                 window's queue never fills while its thread is busy (a menu
//                                 held open, a message box).
//     wParam kStoppedCannotWrite: a frame file could not be created or written; the recording
//     wParam kStoppedDiskFull:    or the volume has no room for the next frame and the reserve;
//                                 has ended, lParam is the last complete frame. The handler calls
//                                 stop() to collect the result. Posted exactly once (retried
//                                 while the queue refuses it).
// - The clock keeps absolute due times (start + k * 42 ms on the performance counter). A frame
//   that overran its period is followed by the next at once, so the cadence catches up; only
//   ticks left a period or more behind by a stall are dropped, never taken in a burst.
#pragma once

#include "record/frame_schedule.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace snapmoth {

class FrameRecorder {
public:
    enum Report : WPARAM {
        kFrameWritten = 0,
        kStoppedCannotWrite = 1,
        kStoppedDiskFull = 2,
    };

    FrameRecorder();
    ~FrameRecorder();  // stops a recording still running
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    // Starts recording into tempDir (no trailing backslash): the entire primary screen, or with
    // activeWindow the whole foreground window, frame and title included, as it is at each tick
    // (a tick without a foreground window, or with an empty one, takes no frame), with the mouse
    // pointer drawn where it is. Before each
    // frame the recording stops with kStoppedDiskFull unless reserveBytes would stay free on the
    // temp folder's volume after it. False when a recording is already running or the thread
    // could not start.
    bool start(const std::wstring& tempDir, bool activeWindow, HWND notifyWindow, UINT message,
               std::uint64_t reserveBytes);

    // Stops the clock, abandons a frame in progress, ends the capture thread and tells what was
    // recorded. Without a running recording, the last recording's result (empty before any).
    RecordedFrames stop();

    bool running() const { return thread_.joinable(); }

    // For the handler of kFrameWritten: the number of the last frame file written, re-arming the
    // next report.
    std::int32_t takeFrameReport();

    struct Shared;  // what the capture thread and the window thread share

private:
    std::unique_ptr<Shared> shared_;
    std::thread thread_;
    RecordedFrames last_;
};

}  // namespace snapmoth
