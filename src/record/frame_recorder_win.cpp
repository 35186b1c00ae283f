#include "record/frame_recorder_win.h"

#include "app/handles_win.h"
#include "app/ui_tasks_win.h"
#include "record/frame_surface_win.h"

#include <mmsystem.h>

#include <algorithm>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace snapmoth {

struct FrameRecorder::Shared {
    std::wstring tempDir;
    bool activeWindow = false;
    ReportSink onReport;
    std::uint64_t reserveBytes = 0;
    UniqueHandle stopEvent;

    std::atomic<std::int32_t> lastFrame{0};
    std::atomic<bool> reportPending{false};
    RecordedFrames result;  // written by the capture thread, read after it has been joined
};

namespace {

std::int64_t performanceCounter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t performanceFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

bool isStopped(HANDLE stopEvent) { return WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

// The clock: a waitable timer set for one due time at a time. A high-resolution timer where the
// system has one (Windows 10 1803 on); elsewhere a plain one with the system's timer resolution
// raised for as long as the recording runs, since the default 15.6 ms would shift every frame.
class FrameClock {
public:
    FrameClock() {
        timer_.reset(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                            TIMER_ALL_ACCESS));
        if (!timer_) {
            timer_.reset(CreateWaitableTimerW(nullptr, FALSE, nullptr));
            raisedResolution_ = timeBeginPeriod(1) == TIMERR_NOERROR;
        }
    }
    ~FrameClock() {
        if (timer_) CancelWaitableTimer(timer_.get());
        if (raisedResolution_) timeEndPeriod(1);
    }
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    explicit operator bool() const { return static_cast<bool>(timer_); }

    // Waits until the performance counter reaches `due`; false when stopEvent is set first.
    bool waitUntil(std::int64_t due, std::int64_t frequency, HANDLE stopEvent) {
        const std::int64_t ahead = due - performanceCounter();
        if (ahead <= 0) return !isStopped(stopEvent);
        LARGE_INTEGER relative;
        relative.QuadPart = -std::max<std::int64_t>(1, ahead * 10'000'000 / frequency);  // 100 ns units
        if (!SetWaitableTimer(timer_.get(), &relative, 0, nullptr, nullptr, FALSE)) return !isStopped(stopEvent);
        const HANDLE waits[] = {stopEvent, timer_.get()};
        return WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
    }

private:
    UniqueHandle timer_;
    bool raisedResolution_ = false;
};

void postFrameReport(const std::shared_ptr<FrameRecorder::Shared>& shared, std::int32_t frame) {
    shared->lastFrame.store(frame);
    if (shared->reportPending.exchange(true)) return;  // the one waiting will tell this frame too
    ui_task::Post([shared] {
        shared->reportPending.store(false);
        shared->onReport(FrameRecorder::kFrameWritten, shared->lastFrame.load());
    });
}

// The end of a recording, which the window thread must hear of.
void postEnd(const std::shared_ptr<FrameRecorder::Shared>& shared, RecordingEnd end, std::int32_t frame) {
    const FrameRecorder::Report report =
        end == RecordingEnd::DiskFull ? FrameRecorder::kStoppedDiskFull : FrameRecorder::kStoppedCannotWrite;
    ui_task::Post([shared, report, frame] { shared->onReport(report, frame); });
}

RecordingEnd record(const std::shared_ptr<FrameRecorder::Shared>& owned, RecordedFrames& result) {
    FrameRecorder::Shared& shared = *owned;
    const HANDLE stopEvent = shared.stopEvent.get();
    const std::int64_t frequency = performanceFrequency();
    const std::int64_t period = frequency * kFramePeriodMs / 1000;
    FrameClock clock;
    if (!clock) return RecordingEnd::CannotWrite;
    FrameSurface surface;
    FrameFilePaths paths(shared.tempDir);
    ULARGE_INTEGER freeBytes{};

    RecordingEnd end = RecordingEnd::Stopped;
    for (std::int64_t due = performanceCounter();; due = NextFrameDue(due, performanceCounter(), period)) {
        if (!clock.waitUntil(due, frequency, stopEvent)) break;
        CaptureSource source;
        if (!OpenCaptureSource(shared.activeWindow, source)) continue;  // nothing to grab at this tick

        if (GetDiskFreeSpaceExW(shared.tempDir.c_str(), &freeBytes, nullptr, nullptr) &&
            !RoomForFrame(freeBytes.QuadPart, FrameSurface::FileBytesFor(source), shared.reserveBytes)) {
            end = RecordingEnd::DiskFull;
            break;
        }
        if (!surface.fit(source)) {
            end = RecordingEnd::CannotWrite;
            break;
        }
        const std::int64_t taken = performanceCounter();
        const std::int32_t frame = result.lastFrame + 1;
        const FrameWrite written = surface.take(source, paths.pathOf(frame), stopEvent);
        if (written == FrameWrite::Abandoned) break;
        if (written != FrameWrite::Written) {
            end = written == FrameWrite::DiskFull ? RecordingEnd::DiskFull : RecordingEnd::CannotWrite;
            break;
        }
        if (frame == 1) result.firstFrameTime = taken;
        result.lastFrameTime = taken;
        result.lastFrame = frame;
        postFrameReport(owned, frame);
    }
    result.sectionsMade = surface.made();
    return end;
}

void captureThread(const std::shared_ptr<FrameRecorder::Shared>& shared) {
    RecordedFrames& result = shared->result;
    result.ticksPerSecond = performanceFrequency();
    try {
        result.end = record(shared, result);
    } catch (...) {  // no memory for a new section's headers, or no thread for the row writer
        result.end = RecordingEnd::CannotWrite;
    }
    if (result.end != RecordingEnd::Stopped) postEnd(shared, result.end, result.lastFrame);
}

}  // namespace

FrameRecorder::FrameRecorder() = default;

FrameRecorder::~FrameRecorder() { stop(); }

bool FrameRecorder::start(const std::wstring& tempDir, bool activeWindow, ReportSink onReport,
                          std::uint64_t reserveBytes) {
    if (running()) return false;
    auto shared = std::make_shared<Shared>();
    shared->tempDir = tempDir;
    shared->activeWindow = activeWindow;
    shared->onReport = std::move(onReport);
    shared->reserveBytes = reserveBytes;
    shared->stopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!shared->stopEvent) return false;
    try {
        thread_ = std::thread(captureThread, shared);
    } catch (...) {
        return false;
    }
    shared_ = std::move(shared);
    return true;
}

RecordedFrames FrameRecorder::stop() {
    if (!running()) return last_;
    SetEvent(shared_->stopEvent.get());
    thread_.join();
    last_ = shared_->result;
    shared_.reset();
    return last_;
}

}  // namespace snapmoth
