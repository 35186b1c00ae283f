#include "record/frame_surface_win.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace snapmoth {
namespace {

constexpr int kPaletteEntries = 256;
constexpr std::size_t kHeadersBytes = 14 + 40;
// Rows are read from the screen in bands of at most this many bytes of 32-bit pixels. Under Wine
// each read lands in a buffer the X library allocates and frees: below 512 KiB, the largest
// threshold up to which a 32-bit C library keeps such blocks in its heap once one has been freed,
// they are reused instead of mapping and faulting in fresh pages for every band (a frame of
// 1920 x 1080 costs half the CPU in bands of 480 KiB than in one read, or in bands of 256 KiB).
constexpr std::size_t kBandBytes = 480 * 1024;
// Pixels go to the file in pieces of this size: on Linux (ext4, under Wine), writes of 1 MiB and
// more cost four to six times the CPU per byte of writes of 64 to 512 KiB. A stop waits for one
// piece at most.
constexpr std::size_t kWriteChunk = 256 * 1024;

bool isStopped(HANDLE stopEvent) { return stopEvent && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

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

bool isDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

FrameWrite writeAll(HANDLE file, const std::uint8_t* data, std::size_t size, HANDLE stopEvent) {
    while (size > 0) {
        if (isStopped(stopEvent)) return FrameWrite::Abandoned;
        const DWORD piece = static_cast<DWORD>(std::min(size, kWriteChunk));
        DWORD written = 0;
        if (!WriteFile(file, data, piece, &written, nullptr))
            return isDiskFull(GetLastError()) ? FrameWrite::DiskFull : FrameWrite::CannotWrite;
        if (written != piece) return FrameWrite::DiskFull;  // a short write: the volume ran out
        data += piece;
        size -= piece;
    }
    return FrameWrite::Written;
}

}  // namespace

bool OpenCaptureSource(bool activeWindow, CaptureSource& source) {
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

std::uint64_t FrameSurface::FileBytesFor(const CaptureSource& source) {
    const std::uint16_t bitCount = fileBitCount(source.dc);
    const BmpLayout layout = BmpLayoutFor(source.width, source.height, bitCount);
    return kHeadersBytes + (bitCount == 8 ? 4 * kPaletteEntries : 0) + static_cast<std::uint64_t>(layout.pixelBytes);
}

bool FrameSurface::fit(const CaptureSource& source) {
    const std::uint16_t bitCount = fileBitCount(source.dc);
    if (section_ && layout_.width == source.width && layout_.height == source.height && layout_.bitCount == bitCount)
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

// Writes the rows of a frame to its file on a thread of its own, as the capture thread reads them:
// the file is written while the screen is read, from the section's bits where they lie. It
// touches no GDI object, only the section's memory, and only rows the capture thread has
// finished with until the frame ends.
class FrameSurface::RowWriter {
public:
    RowWriter() : thread_([this] { run(); }) {}
    ~RowWriter() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void begin(HANDLE file, const std::uint8_t* pixels, std::size_t total, HANDLE stopEvent) {
        const std::lock_guard lock(mutex_);
        file_ = file;
        pixels_ = pixels;
        total_ = total;
        stopEvent_ = stopEvent;
        ready_ = written_ = 0;
        result_ = FrameWrite::Written;
        writing_ = true;
    }
    void ready(std::size_t bytes) {
        {
            const std::lock_guard lock(mutex_);
            ready_ = std::min(bytes, total_);
        }
        changed_.notify_all();
    }
    // The file could not take a piece: reading more rows is in vain.
    bool failed() {
        const std::lock_guard lock(mutex_);
        return result_ != FrameWrite::Written;
    }
    // Waits until every row is written, or the writing stopped; Abandoned when the grab did not
    // finish (the rows will never all be ready).
    FrameWrite finish(bool grabbed) {
        std::unique_lock lock(mutex_);
        if (!grabbed && result_ == FrameWrite::Written) result_ = FrameWrite::Abandoned;
        changed_.wait(lock, [this] { return result_ != FrameWrite::Written || written_ == total_; });
        changed_.wait(lock, [this] { return !busy_; });  // the piece under way has gone to the file
        writing_ = false;
        return result_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return quit_ || (writing_ && result_ == FrameWrite::Written && ready_ > written_); });
            if (quit_) return;
            const std::uint8_t* from = pixels_ + written_;
            const std::size_t size = std::min(ready_ - written_, kWriteChunk);
            busy_ = true;
            lock.unlock();
            const FrameWrite piece = writeAll(file_, from, size, stopEvent_);
            lock.lock();
            busy_ = false;
            if (piece != FrameWrite::Written && result_ == FrameWrite::Written) result_ = piece;
            else written_ += size;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    HANDLE file_ = nullptr;
    const std::uint8_t* pixels_ = nullptr;
    HANDLE stopEvent_ = nullptr;
    std::size_t total_ = 0;
    std::size_t ready_ = 0;
    std::size_t written_ = 0;
    FrameWrite result_ = FrameWrite::Written;
    bool writing_ = false;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;  // last: starts once the rest is there
};

bool FrameSurface::grab(const CaptureSource& source, HANDLE stopEvent) {
    return grabBands(source, stopEvent, nullptr);
}

// Bands go from the bottom of the area up, the order of the file's rows, so that the rows read
// so far are always the start of the file's pixels. After each band, rowsRead (when given) hears
// how many bytes of them are in the section.
bool FrameSurface::grabBands(const CaptureSource& source, HANDLE stopEvent, RowWriter* rowsRead) {
    HPALETTE previousPalette = nullptr;
    if (layout_.bitCount == 8) {
        // The colour table follows the system palette, as each of the saver's grabs does.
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
    for (int bottom = layout_.height; bottom > 0; bottom -= bandRows) {
        if (isStopped(stopEvent) || (rowsRead && rowsRead->failed())) {
            finished = false;
            break;
        }
        const int top = std::max(0, bottom - bandRows);
        BitBlt(memory_.get(), 0, top, layout_.width, bottom - top, source.dc, 0, top, SRCCOPY);
        GdiFlush();  // the rows are read straight from memory next
        if (rowsRead) rowsRead->ready(static_cast<std::size_t>(layout_.height - top) * layout_.rowBytes);
    }
    if (previousPalette) SelectPalette(memory_.get(), previousPalette, FALSE);
    return finished;
}

UniqueFile FrameSurface::createFile(const std::wstring& path) {
    // A new file where there is none: replacing one truncates it, which makes Linux's ext4 flush
    // the new data as the file closes (5% of a frame's CPU under Wine).
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() == ERROR_FILE_EXISTS)
        file.reset(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file;
}

FrameWrite FrameSurface::write(const std::wstring& path, HANDLE stopEvent) const {
    FrameWrite result = FrameWrite::CannotWrite;
    {
        const UniqueFile file = createFile(path);
        if (!file) return isDiskFull(GetLastError()) ? FrameWrite::DiskFull : FrameWrite::CannotWrite;
        result = writeAll(file.get(), headers_.data(), headers_.size(), stopEvent);
        if (result == FrameWrite::Written)
            result = writeAll(file.get(), static_cast<const std::uint8_t*>(bits_), layout_.pixelBytes, stopEvent);
    }
    if (result != FrameWrite::Written) DeleteFileW(path.c_str());  // no truncated frame stays behind
    return result;
}

FrameSurface::FrameSurface() = default;

FrameSurface::~FrameSurface() {
    rowWriter_.reset();  // before the section it reads from
    release();
}

FrameWrite FrameSurface::take(const CaptureSource& source, const std::wstring& path, HANDLE stopEvent) {
    if (!rowWriter_) rowWriter_ = std::make_unique<RowWriter>();
    FrameWrite result = FrameWrite::CannotWrite;
    {
        const UniqueFile file = createFile(path);
        if (!file) return isDiskFull(GetLastError()) ? FrameWrite::DiskFull : FrameWrite::CannotWrite;
        result = writeAll(file.get(), headers_.data(), headers_.size(), stopEvent);
        if (result == FrameWrite::Written) {
            rowWriter_->begin(file.get(), static_cast<const std::uint8_t*>(bits_), layout_.pixelBytes, stopEvent);
            const bool grabbed = grabBands(source, stopEvent, rowWriter_.get());
            result = rowWriter_->finish(grabbed);
        }
    }
    if (result != FrameWrite::Written) DeleteFileW(path.c_str());  // no truncated frame stays behind
    return result;
}

// The colour table that GetDIBits gives for a bitmap compatible with the screen, with the system
// palette selected as the saver selects it: the table of the saver's files.
bool FrameSurface::readColourTable(HDC source, RGBQUAD* table) {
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

void FrameSurface::release() {
    if (memory_ && original_) SelectObject(memory_.get(), original_);
    original_ = nullptr;
    section_.reset();
    memory_.reset();
    bits_ = nullptr;
    headers_.clear();
}

}  // namespace snapmoth
