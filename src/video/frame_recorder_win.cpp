#include "video/frame_recorder_win.h"

#include "app/handles_win.h"
#include "capture/bmp_file.h"
#include "capture/bmp_file_win.h"

#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace snapmoth {

struct FrameRecorder::Shared {
    std::wstring tempDir;
    bool activeWindow = false;
    HWND notifyWindow = nullptr;
    UINT message = 0;
    std::uint64_t reserveBytes = 0;
    UniqueHandle stopEvent;

    std::atomic<std::int32_t> lastFrame{0};
    std::atomic<bool> reportPending{false};
    RecordedFrames result;  // written by the capture thread, read after it has been joined
};

namespace {

constexpr int kPaletteEntries = 256;
// Rows are read from the screen in bands of about this many bytes. Wine copies each read into a
// buffer of its own first; kept below the C library's threshold for mapping fresh pages, those
// buffers come back from the heap instead of faulting in megabytes per frame.
constexpr std::size_t kBandBytes = 256 * 1024;
// Pixels go to the file in pieces of this size, so that stop() waits for one piece at most.
constexpr std::size_t kWriteChunk = 2 * 1024 * 1024;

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

struct LogicalPalette {
    WORD version = 0x300;
    WORD entries = kPaletteEntries;
    std::array<PALETTEENTRY, kPaletteEntries> colours{};
    const LOGPALETTE* get() const { return reinterpret_cast<const LOGPALETTE*>(this); }
};

bool isPaletteDevice(HDC dc) {
    return (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0 && GetDeviceCaps(dc, SIZEPALETTE) == kPaletteEntries;
}

// What the saver writes for a screen of this depth: 8 bits up to 256 colours, 24 above.
std::uint16_t fileBitCount(HDC dc) {
    return GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) <= 8 ? 8 : 24;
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

// A device context of the capture area at one tick, given back when the tick ends.
struct CaptureSource {
    HWND window = nullptr;
    HDC dc = nullptr;
    int width = 0;
    int height = 0;

    CaptureSource() = default;
    CaptureSource(const CaptureSource&) = delete;
    CaptureSource& operator=(const CaptureSource&) = delete;
    ~CaptureSource() {
        if (dc) ReleaseDC(window, dc);
    }
};

// The capture area as the picture grab sees it: the whole primary display, or the whole
// foreground window; false when there is nothing to grab at this tick.
bool openCaptureSource(bool activeWindow, CaptureSource& source) {
    if (activeWindow) {
        source.window = GetForegroundWindow();
        RECT rect{};
        if (!source.window || !GetWindowRect(source.window, &rect) || rect.right <= rect.left ||
            rect.bottom <= rect.top)
            return false;
        source.width = rect.right - rect.left;
        source.height = rect.bottom - rect.top;
    } else {
        source.window = GetDesktopWindow();
        source.width = GetSystemMetrics(SM_CXSCREEN);
        source.height = GetSystemMetrics(SM_CYSCREEN);
    }
    source.dc = GetWindowDC(source.window);
    return source.dc != nullptr && source.width > 0 && source.height > 0;
}

enum class WriteResult { Written, CannotWrite, DiskFull, Abandoned };

bool isDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

WriteResult writeAll(HANDLE file, const std::uint8_t* data, std::size_t size, HANDLE stopEvent) {
    while (size > 0) {
        if (isStopped(stopEvent)) return WriteResult::Abandoned;
        const DWORD piece = static_cast<DWORD>(std::min(size, kWriteChunk));
        DWORD written = 0;
        if (!WriteFile(file, data, piece, &written, nullptr) || written != piece) {
            const DWORD error = GetLastError();
            return isDiskFull(error) || written != piece ? WriteResult::DiskFull : WriteResult::CannotWrite;
        }
        data += piece;
        size -= piece;
    }
    return WriteResult::Written;
}

// The one memory bitmap of a recording: a DIB section of the file's own format (bottom-up rows of
// 24 bits, or 8 bits with the colour table the saver writes), so that a frame file is its headers
// followed by the section's bits as they are.
class FrameSurface {
public:
    FrameSurface() = default;
    FrameSurface(const FrameSurface&) = delete;
    FrameSurface& operator=(const FrameSurface&) = delete;
    ~FrameSurface() { release(); }

    int made() const { return made_; }

    // Makes the section anew when the area's size or depth changed; false when it cannot be made.
    bool fit(const CaptureSource& source) {
        const std::uint16_t bitCount = fileBitCount(source.dc);
        if (section_ && layout_.width == source.width && layout_.height == source.height &&
            layout_.bitCount == bitCount)
            return true;
        release();
        layout_ = BmpLayoutFor(source.width, source.height, bitCount);
        if (layout_.pixelBytes == 0) return false;
        info_ = BitmapInfo256(source.width, source.height, bitCount);
        palette_ = isPaletteDevice(source.dc);
        if (bitCount == 8) {
            probe_.reset(CreateCompatibleBitmap(source.dc, 1, 1));
            probeDc_.reset(CreateCompatibleDC(nullptr));
            if (!probe_ || !probeDc_ || !readColourTable(source.dc, info_.colours)) return false;
        }
        memory_.reset(CreateCompatibleDC(source.dc));
        if (!memory_) return false;
        section_.reset(CreateDIBSection(source.dc, info_.info(), DIB_RGB_COLORS, &bits_, nullptr, 0));
        if (!section_ || !bits_) return false;
        original_ = SelectObject(memory_.get(), section_.get());
        headers_ = BmpHeaders(layout_, info_.colourTable());
        ++made_;
        return !headers_.empty();
    }

    // Bytes of the frame file.
    std::uint64_t fileBytes() const { return headers_.size() + static_cast<std::uint64_t>(layout_.pixelBytes); }
    static std::uint64_t fileBytesFor(const CaptureSource& source) {
        const std::uint16_t bitCount = fileBitCount(source.dc);
        const BmpLayout layout = BmpLayoutFor(source.width, source.height, bitCount);
        return (bitCount == 8 ? 14 + 40 + 4 * kPaletteEntries : 14 + 40) + static_cast<std::uint64_t>(layout.pixelBytes);
    }

    // Copies the area into the section, in bands of rows; false when stopEvent was set meanwhile.
    bool grab(const CaptureSource& source, HANDLE stopEvent) {
        HPALETTE previousPalette = nullptr;
        if (layout_.bitCount == 8) {
            // The colour table follows the system palette, as each grab of the saver's does.
            RGBQUAD table[kPaletteEntries];
            if (readColourTable(source.dc, table) && std::memcmp(table, info_.colours, sizeof table) != 0) {
                std::memcpy(info_.colours, table, sizeof table);
                SetDIBColorTable(memory_.get(), 0, kPaletteEntries, info_.colours);
                headers_ = BmpHeaders(layout_, info_.colourTable());
            }
            if (palette_) {
                previousPalette = SelectPalette(memory_.get(), systemPalette_.get(), FALSE);
                RealizePalette(memory_.get());
            }
        }
        const int bandRows = std::max(1, static_cast<int>(kBandBytes / (static_cast<std::size_t>(layout_.width) * 4)));
        bool finished = true;
        for (int top = 0; top < layout_.height; top += bandRows) {
            if (isStopped(stopEvent)) {
                finished = false;
                break;
            }
            BitBlt(memory_.get(), 0, top, layout_.width, std::min(bandRows, layout_.height - top), source.dc, 0, top,
                   SRCCOPY);
        }
        GdiFlush();
        if (previousPalette) SelectPalette(memory_.get(), previousPalette, FALSE);
        return finished;
    }

    // Headers, then the section's rows, each straight from where they are kept.
    WriteResult write(const std::wstring& path, HANDLE stopEvent) const {
        WriteResult result = WriteResult::CannotWrite;
        {
            const UniqueFile file(
                CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file) return isDiskFull(GetLastError()) ? WriteResult::DiskFull : WriteResult::CannotWrite;
            result = writeAll(file.get(), headers_.data(), headers_.size(), stopEvent);
            if (result == WriteResult::Written)
                result = writeAll(file.get(), static_cast<const std::uint8_t*>(bits_), layout_.pixelBytes, stopEvent);
        }
        if (result != WriteResult::Written) DeleteFileW(path.c_str());  // no truncated frame stays behind
        return result;
    }

private:
    // The colour table that GetDIBits gives for a bitmap compatible with the screen, with the
    // system palette selected as the saver selects it: the table of its files.
    bool readColourTable(HDC source, RGBQUAD* table) {
        if (palette_) {
            LogicalPalette logical;
            GetSystemPaletteEntries(source, 0, kPaletteEntries, logical.colours.data());
            if (!systemPalette_) systemPalette_.reset(CreatePalette(logical.get()));
            else SetPaletteEntries(systemPalette_.get(), 0, kPaletteEntries, logical.colours.data());
            if (!systemPalette_) return false;
        }
        BitmapInfo256 probeInfo(1, 1, 8);
        std::uint32_t pixel = 0;
        HPALETTE previous = palette_ ? SelectPalette(probeDc_.get(), systemPalette_.get(), FALSE) : nullptr;
        if (palette_) RealizePalette(probeDc_.get());
        const int rows = GetDIBits(probeDc_.get(), probe_.get(), 0, 1, &pixel, probeInfo.info(), DIB_RGB_COLORS);
        if (previous) SelectPalette(probeDc_.get(), previous, FALSE);
        if (rows != 1) return false;
        std::memcpy(table, probeInfo.colours, sizeof probeInfo.colours);
        return true;
    }

    void release() {
        if (memory_ && original_) SelectObject(memory_.get(), original_);
        original_ = nullptr;
        section_.reset();
        memory_.reset();
        bits_ = nullptr;
        headers_.clear();
    }

    BmpLayout layout_;
    BitmapInfo256 info_{0, 0, 24};
    bool palette_ = false;
    UniquePalette systemPalette_;  // reused: its entries are set from the system palette each frame
    UniqueBitmap probe_;
    UniqueDc probeDc_;
    UniqueDc memory_;
    UniqueBitmap section_;
    HGDIOBJ original_ = nullptr;
    void* bits_ = nullptr;
    std::vector<std::uint8_t> headers_;
    int made_ = 0;
};

void postFrameReport(FrameRecorder::Shared& shared, std::int32_t frame) {
    shared.lastFrame.store(frame);
    if (!shared.reportPending.exchange(true) &&
        !PostMessageW(shared.notifyWindow, shared.message, FrameRecorder::kFrameWritten, frame))
        shared.reportPending.store(false);  // the queue refused it: the next frame tries again
}

// The end of a recording that the window thread must hear of, told once the queue takes it.
void postEnd(FrameRecorder::Shared& shared, RecordingEnd end, std::int32_t frame) {
    const WPARAM report = end == RecordingEnd::DiskFull ? FrameRecorder::kStoppedDiskFull
                                                        : FrameRecorder::kStoppedCannotWrite;
    while (!PostMessageW(shared.notifyWindow, shared.message, report, frame)) {
        if (!IsWindow(shared.notifyWindow) || WaitForSingleObject(shared.stopEvent.get(), kFramePeriodMs) == WAIT_OBJECT_0)
            return;
    }
}

RecordingEnd record(FrameRecorder::Shared& shared, RecordedFrames& result) {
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
        if (!openCaptureSource(shared.activeWindow, source)) continue;  // nothing to grab at this tick

        if (GetDiskFreeSpaceExW(shared.tempDir.c_str(), &freeBytes, nullptr, nullptr) &&
            !RoomForFrame(freeBytes.QuadPart, FrameSurface::fileBytesFor(source), shared.reserveBytes)) {
            end = RecordingEnd::DiskFull;
            break;
        }
        if (!surface.fit(source)) {
            end = RecordingEnd::CannotWrite;
            break;
        }
        if (!surface.grab(source, stopEvent)) break;
        const std::int64_t taken = performanceCounter();

        const std::int32_t frame = result.lastFrame + 1;
        const WriteResult written = surface.write(paths.pathOf(frame), stopEvent);
        if (written == WriteResult::Abandoned) break;
        if (written != WriteResult::Written) {
            end = written == WriteResult::DiskFull ? RecordingEnd::DiskFull : RecordingEnd::CannotWrite;
            break;
        }
        if (frame == 1) result.firstFrameTime = taken;
        result.lastFrameTime = taken;
        result.lastFrame = frame;
        result.sectionsMade = surface.made();
        postFrameReport(shared, frame);
    }
    result.sectionsMade = surface.made();
    return end;
}

void captureThread(FrameRecorder::Shared& shared) {
    RecordedFrames& result = shared.result;
    result.ticksPerSecond = performanceFrequency();
    try {
        result.end = record(shared, result);
    } catch (...) {  // out of memory for a new section's headers
        result.end = RecordingEnd::CannotWrite;
    }
    if (result.end != RecordingEnd::Stopped) postEnd(shared, result.end, result.lastFrame);
}

}  // namespace

FrameRecorder::FrameRecorder() = default;

FrameRecorder::~FrameRecorder() { stop(); }

bool FrameRecorder::start(const std::wstring& tempDir, bool activeWindow, HWND notifyWindow, UINT message,
                          std::uint64_t reserveBytes) {
    if (running()) return false;
    auto shared = std::make_unique<Shared>();
    shared->tempDir = tempDir;
    shared->activeWindow = activeWindow;
    shared->notifyWindow = notifyWindow;
    shared->message = message;
    shared->reserveBytes = reserveBytes;
    shared->stopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!shared->stopEvent) return false;
    try {
        thread_ = std::thread(captureThread, std::ref(*shared));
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

std::int32_t FrameRecorder::takeFrameReport() {
    if (!shared_) return last_.lastFrame;
    shared_->reportPending.store(false);
    return shared_->lastFrame.load();
}

}  // namespace snapmoth
