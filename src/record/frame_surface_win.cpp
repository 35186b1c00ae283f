#include "record/frame_surface_win.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace snapmoth {
namespace {

constexpr int kPaletteEntries = 256;
constexpr std::size_t kHeadersBytes = 14 + 40;
// Rows are read from the screen in bands of at most this many bytes of 32-bit pixels. Under Wine
// each read lands in a buffer the X library allocates and frees: below 512 KiB, the largest
// threshold up to which a 32-bit C library keeps such blocks in its heap once one has been freed,
// they are reused instead of mapping and faulting in fresh pages for every band (a frame of
// 1920 x 1080 costs half the CPU in bands of 480 KiB than in one read, or in bands of 256 KiB).
// This holds as long as nothing else of the thread's takes and gives back memory in between: the
// pointer's position is asked on a thread of its own (frame_pointer_win.h).
constexpr std::size_t kBandBytes = 480 * 1024;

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
std::uint16_t fileBitCount(const CaptureSource& source) { return source.bits <= 8 ? 8 : 24; }

// What a grab goes into: 32 bits from a true-colour screen, packed into the file's 24 by our own
// loop, which costs less than Wine's conversion to 24 bits in the grab. A screen of fewer bits
// (16) is grabbed into the file's own format: Wine widens its colours to 24 and to 32 bits
// differently, and the frame must be the saver's.
std::uint16_t grabBitCount(const CaptureSource& source) { return source.bits <= 8 ? 8 : source.bits >= 24 ? 32 : 24; }

}  // namespace

bool CaptureArea::open(CaptureSource& source) {
    const bool ask = ++ticksSinceAsked_ >= kTicksBetweenAsks;
    if (activeWindow_) {
        source.window = GetForegroundWindow();
        RECT rect{};
        if (!source.window || !GetWindowRect(source.window, &rect) || rect.right <= rect.left ||
            rect.bottom <= rect.top)
            return false;
        source.left = rect.left;
        source.top = rect.top;
        source.width = rect.right - rect.left;
        source.height = rect.bottom - rect.top;
        source.dc = GetWindowDC(source.window);
        if (!source.dc) return false;
        if (ask || bits_ == 0) {
            bits_ = GetDeviceCaps(source.dc, BITSPIXEL);  // a display has one plane
            ticksSinceAsked_ = 0;
        }
    } else {
        source.window = GetDesktopWindow();
        source.dc = GetWindowDC(source.window);
        if (!source.dc) return false;
        // The desktop's extent changes with the displays' settings.
        RECT desktop{};
        GetClipBox(source.dc, &desktop);
        if (ask || !EqualRect(&desktop, &desktop_)) {
            desktop_ = desktop;
            width_ = GetSystemMetrics(SM_CXSCREEN);
            height_ = GetSystemMetrics(SM_CYSCREEN);
            bits_ = GetDeviceCaps(source.dc, BITSPIXEL);
            ticksSinceAsked_ = 0;
        }
        source.width = width_;
        source.height = height_;
    }
    source.bits = bits_;
    return source.width > 0 && source.height > 0;
}

FrameSection::~FrameSection() = default;

FrameSurface::FrameSurface() = default;

FrameSurface::~FrameSurface() { release(); }

std::uint64_t FrameSurface::FileBytesFor(const CaptureSource& source) {
    const std::uint16_t bitCount = fileBitCount(source);
    const BmpLayout layout = BmpLayoutFor(source.width, source.height, bitCount);
    return kHeadersBytes + (bitCount == 8 ? 4 * kPaletteEntries : 0) + static_cast<std::uint64_t>(layout.pixelBytes);
}

bool FrameSurface::fits(const CaptureSource& source) const {
    if (sections_.empty()) return false;
    const FrameSection& section = *sections_.front();
    return section.file_.width == source.width && section.file_.height == source.height &&
           section.file_.bitCount == fileBitCount(source) && section.grabbed_.bitCount == grabBitCount(source);
}

bool FrameSurface::fit(const CaptureSource& source) {
    release();
    if (makeSections(source)) return true;
    release();
    return false;
}

bool FrameSurface::makeSections(const CaptureSource& source) {
    const std::uint16_t bitCount = fileBitCount(source);
    const BmpLayout file = BmpLayoutFor(source.width, source.height, bitCount);
    const BmpLayout grabbed = BmpLayoutFor(source.width, source.height, grabBitCount(source));
    if (file.pixelBytes == 0 || grabbed.pixelBytes == 0) return false;
    BitmapInfo256 info(source.width, source.height, grabbed.bitCount);
    palette_ = isPaletteDevice(source.dc);
    if (bitCount == 8) {
        probe_.reset(CreateCompatibleBitmap(source.dc, 1, 1));
        probeDc_.reset(CreateCompatibleDC(nullptr));
        if (!probe_ || !probeDc_ || !readColourTable(source.dc, info.colours)) return false;
    }
    memory_.reset(CreateCompatibleDC(source.dc));
    if (!memory_) return false;
    const std::uint64_t count =
        std::clamp<std::uint64_t>(kSectionsMemory / grabbed.pixelBytes, 2, static_cast<std::uint64_t>(kMostSections));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::unique_ptr<FrameSection> section(new FrameSection);
        section->file_ = file;
        section->grabbed_ = grabbed;
        section->info_ = info;
        section->bitmap_.reset(CreateDIBSection(source.dc, info.info(), DIB_RGB_COLORS, &section->bits_, nullptr, 0));
        if (!section->bitmap_ || !section->bits_) return false;
        section->headers_ = BmpHeaders(file, info.colourTable());
        if (section->headers_.empty()) return false;
        sections_.push_back(std::move(section));
    }
    original_ = SelectObject(memory_.get(), sections_.front()->bitmap_.get());
    next_ = 0;
    ++setsMade_;
    return true;
}

FrameSection& FrameSurface::next() {
    FrameSection& section = *sections_[next_];
    next_ = (next_ + 1) % sections_.size();
    return section;
}

bool FrameSurface::grab(const CaptureSource& source, FrameSection& section, const std::atomic<bool>& stopping) {
    SelectObject(memory_.get(), section.bitmap_.get());
    HPALETTE previousPalette = nullptr;
    if (section.file_.bitCount == 8) {
        // The colour table follows the system palette, as each of the saver's grabs does.
        RGBQUAD table[kPaletteEntries];
        if (readColourTable(source.dc, table) && std::memcmp(table, section.info_.colours, sizeof table) != 0) {
            std::memcpy(section.info_.colours, table, sizeof table);
            SetDIBColorTable(memory_.get(), 0, kPaletteEntries, section.info_.colours);
            section.headers_ = BmpHeaders(section.file_, section.info_.colourTable());
        }
        if (palette_) {
            previousPalette = SelectPalette(memory_.get(), systemPalette_.get(), FALSE);
            RealizePalette(memory_.get());
        }
    }
    pointer_.ask();  // answered while the screen is read
    const int width = section.grabbed_.width;
    const int bandRows = std::max(1, static_cast<int>(kBandBytes / (static_cast<std::size_t>(width) * 4)));  // as at 32 bits
    bool finished = true;
    for (int bottom = section.grabbed_.height; bottom > 0; bottom -= bandRows) {
        if (stopping.load(std::memory_order_relaxed)) {
            finished = false;
            break;
        }
        const int top = std::max(0, bottom - bandRows);
        BitBlt(memory_.get(), 0, top, width, bottom - top, source.dc, 0, top, SRCCOPY);
    }
    if (finished) pointer_.draw(memory_.get(), source.left, source.top);
    if (previousPalette) SelectPalette(memory_.get(), previousPalette, FALSE);
    GdiFlush();  // the bits are read straight from memory next, on another thread
    return finished;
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
    sections_.clear();
    memory_.reset();
}

}  // namespace snapmoth
