// The frame recorder: grabs the capture area every 42 ms on a thread of its own and writes each
// grab as frame file TempDir\~screenN.bmp (N = 1, 2, ...): byte for byte the file the picture
// saver writes from a grab of the same screen, with the mouse pointer drawn in.
//
// Threading contract
// - start(), stop() and the destructor are called on the window thread (any
//   one thread, the same throughout). None of them waits for a frame: stop() abandons the frames
//   not yet written whole (a partial file is removed) and returns once the recorder's threads
//   have ended, within one band of screen rows or one piece of a file.
// - The capture thread keeps the clock and owns every GDI object it uses (the source DC, one
//   memory DC and the few DIB sections it grabs into in turn, the palette objects) and releases
//   them before it ends. It hands each grab whole to a writer thread of its own, which writes the
//   frame file from the section's memory and touches no GDI object; the clock waits for the
//   writer only when every section still holds a frame to write. No GDI object crosses threads,
//   and no window is touched but the foreground one read from.
// - The recorder's threads report only through the window thread's task channel
//   (app/ui_tasks_win.h): the sink given to start() runs there with
//     kFrameWritten:       frame files up to `frame` are complete. Reports are coalesced: while
//                          one waits to run, newer frames post none, and it gives the newest
//                          number when it runs, so reports never pile up while the window
//                          thread is busy (a menu held open, a message box).
//     kStoppedCannotWrite: a frame file could not be created or written, or the volume has no
//     kStoppedDiskFull:    room for the next frame and the reserve; the recording has ended,
//                          `frame` is the last complete one. The sink calls stop() to collect
//                          the result. Reported exactly once.
//   A report posted before stop() may run after it: the sink is told running() is false then.
// - The clock keeps absolute due times (start + k * 42 ms on the performance counter). A frame
//   that overran its period is followed by the next at once, so the cadence catches up; only
//   ticks left a period or more behind by a stall are dropped, never taken in a burst.
#pragma once

#include "record/frame_schedule.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace snapmoth {

class FrameRecorder {
public:
    enum Report {
        kFrameWritten,
        kStoppedCannotWrite,
        kStoppedDiskFull,
    };
    // Runs on the window thread.
    using ReportSink = std::function<void(Report report, std::int32_t frame)>;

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
    bool start(const std::wstring& tempDir, bool activeWindow, ReportSink onReport, std::uint64_t reserveBytes);

    // Stops the clock, abandons the frames not yet written whole, ends the recorder's threads and
    // tells what was recorded. Without a running recording, the last recording's result (empty before any).
    RecordedFrames stop();

    bool running() const { return thread_.joinable(); }

    struct Shared;  // what the capture thread and the window thread share

private:
    std::shared_ptr<Shared> shared_;  // a report still to run keeps it too
    std::thread thread_;
    RecordedFrames last_;
};

}  // namespace snapmoth
