#include "record/frame_recorder_win.h"

#include "app/handles_win.h"
#include "app/ui_tasks_win.h"
#include "record/folder_volume_win.h"
#include "record/frame_surface_win.h"
#include "record/frame_writer_win.h"

#include <mmsystem.h>

#include <algorithm>
#include <optional>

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
    std::atomic<bool> stopping{false};  // set with stopEvent, for checks that must not wait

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

    // Waits until the performance counter reaches `due`; false when the recording is stopped first.
    bool waitUntil(std::int64_t due, std::int64_t frequency, const FrameRecorder::Shared& shared) {
        const HANDLE stopEvent = shared.stopEvent.get();
        const std::int64_t ahead = due - performanceCounter();
        if (ahead <= 0) return !shared.stopping.load();
        LARGE_INTEGER relative;
        relative.QuadPart = -std::max<std::int64_t>(1, ahead * 10'000'000 / frequency);  // 100 ns units
        if (!SetWaitableTimer(timer_.get(), &relative, 0, nullptr, nullptr, FALSE)) return !shared.stopping.load();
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

RecordingEnd endFor(FrameWrite failure) {
    return failure == FrameWrite::DiskFull ? RecordingEnd::DiskFull : RecordingEnd::CannotWrite;
}

// The clock: at each due time the capture area is grabbed into the next free section and handed
// to the writer, which writes the frame files behind it.
RecordingEnd record(const std::shared_ptr<FrameRecorder::Shared>& owned, RecordedFrames& result) {
    FrameRecorder::Shared& shared = *owned;
    const HANDLE stopEvent = shared.stopEvent.get();
    const std::int64_t frequency = performanceFrequency();
    const std::int64_t period = frequency * kFramePeriodMs / 1000;
    FrameClock clock;
    if (!clock) return RecordingEnd::CannotWrite;
    FrameSurface surface;
    FrameWriter writer(shared.tempDir, [&owned](std::int32_t frame) { postFrameReport(owned, frame); });
    const FolderVolume volume(shared.tempDir);
    CaptureArea area(shared.activeWindow);

    // Whatever ends the frames, those written are the recording's.
    const auto takeFrames = [&]() -> RecordingEnd {
        std::int32_t frame = 0;
        for (std::int64_t due = performanceCounter();; due = NextFrameDue(due, performanceCounter(), period)) {
            if (!clock.waitUntil(due, frequency, shared)) return RecordingEnd::Stopped;
            if (const FrameWrite failure = writer.failure(); failure != FrameWrite::Written) return endFor(failure);
            CaptureSource source;
            if (!area.open(source)) continue;  // nothing to grab at this tick

            // The frames still on their way to the disk count against its room.
            if (const std::optional<std::uint64_t> freeBytes = volume.freeBytes();
                freeBytes && !RoomForFrame(*freeBytes, writer.pendingBytes() + FrameSurface::FileBytesFor(source),
                                           shared.reserveBytes))
                return RecordingEnd::DiskFull;
            // A wait ends early when the recording is stopped or the writer failed (told below).
            if (!surface.fits(source)) {
                // New sections for a new size, once the writer is done with the old ones.
                if (!writer.waitUntilIdle(stopEvent)) return RecordingEnd::Stopped;
                if (!surface.fit(source)) return RecordingEnd::CannotWrite;
            }
            FrameSection& section = surface.next();
            if (!writer.waitUntilFree(section, stopEvent)) return RecordingEnd::Stopped;
            const FrameTime taken = FrameTimeNow();
            if (!surface.grab(source, section, shared.stopping)) return RecordingEnd::Stopped;
            writer.hand(section, ++frame, taken);
        }
    };
    RecordingEnd end = RecordingEnd::Stopped;
    try {
        end = takeFrames();
    } catch (...) {  // no memory for new sections
        end = RecordingEnd::CannotWrite;
    }
    const FrameWriter::Frames written = writer.finish();
    if (end == RecordingEnd::Stopped && !shared.stopping.load()) {
        if (const FrameWrite failure = writer.failure(); failure != FrameWrite::Written) end = endFor(failure);
    }
    result.lastFrame = written.last;
    result.firstFrameTime = written.firstTaken;
    result.lastFrameTime = written.lastTaken;
    result.sectionSetsMade = surface.setsMade();
    return end;
}

void captureThread(const std::shared_ptr<FrameRecorder::Shared>& shared) {
    RecordedFrames& result = shared->result;
    result.ticksPerSecond = performanceFrequency();
    try {
        result.end = record(shared, result);
    } catch (...) {  // no thread for the writer or the pointer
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
    shared_->stopping.store(true);
    SetEvent(shared_->stopEvent.get());
    thread_.join();
    last_ = shared_->result;
    shared_.reset();
    return last_;
}

}  // namespace snapmoth
