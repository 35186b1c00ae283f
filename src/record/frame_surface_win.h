// The surface of a recording: the capture area's device context at a tick, and the few memory
// bitmaps that take its grabs in turn, so that one is grabbed into while the frame files of the
// ones before it are still being written (frame_writer_win.h). Used on the recorder's capture
// thread only, but for the bits of a section handed to the writer.
#pragma once

#include "app/handles_win.h"
#include "capture/bmp_file.h"
#include "capture/bmp_file_win.h"
#include "record/frame_pointer_win.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace snapmoth {

// A device context of the capture area at one tick, given back when the tick ends.
struct CaptureSource {
    HWND window = nullptr;
    HDC dc = nullptr;
    int left = 0;  // the area's place on the screen
    int top = 0;
    int width = 0;
    int height = 0;
    int bits = 0;  // the screen's bits a pixel

    CaptureSource() = default;
    CaptureSource(const CaptureSource&) = delete;
    CaptureSource& operator=(const CaptureSource&) = delete;
    ~CaptureSource() {
        if (dc) ReleaseDC(window, dc);
    }
};

// The capture area as the picture grab sees it at each tick: the whole primary display, or the
// whole foreground window with frame and title bar. The screen's size and depth are asked again
// only when the desktop's extent changes, and at least once a second: under Wine each answer
// costs a look at the displays, three round trips to the server.
class CaptureArea {
public:
    explicit CaptureArea(bool activeWindow) : activeWindow_(activeWindow) {}

    // False when there is nothing to grab at this tick (no foreground window, or an empty one).
    bool open(CaptureSource& source);

private:
    static constexpr int kTicksBetweenAsks = 24;

    bool activeWindow_;
    int ticksSinceAsked_ = kTicksBetweenAsks;
    RECT desktop_{};  // the desktop's extent when the screen was last asked
    int width_ = 0;
    int height_ = 0;
    int bits_ = 0;
};

// One memory bitmap of the area and the frame file of what was last grabbed into it. On a
// true-colour screen a 24-bit file is grabbed into a section of 32 bits, the display's own
// layout, which Wine fills fastest, and packed into the file's rows as it is written; other
// sections have the file's own rows (and colour table).
class FrameSection {
public:
    FrameSection(const FrameSection&) = delete;
    FrameSection& operator=(const FrameSection&) = delete;
    ~FrameSection();

    const BmpLayout& file() const { return file_; }  // the frame file's rows
    // The frame file's headers and colour table, as of the last grab.
    const std::vector<std::uint8_t>& headers() const { return headers_; }
    std::uint64_t fileBytes() const { return headers_.size() + file_.pixelBytes; }
    const std::uint8_t* bits() const { return static_cast<const std::uint8_t*>(bits_); }
    std::uint32_t stride() const { return grabbed_.rowBytes; }  // of the section's rows
    bool packed() const { return grabbed_.bitCount != file_.bitCount; }  // 32 bits for a 24-bit file

private:
    friend class FrameSurface;
    FrameSection() = default;

    BmpLayout file_;
    BmpLayout grabbed_;
    BitmapInfo256 info_{0, 0, 24};  // the section's format, its colour table the file's
    UniqueBitmap bitmap_;
    void* bits_ = nullptr;
    std::vector<std::uint8_t> headers_;
};

class FrameSurface {
public:
    FrameSurface();
    FrameSurface(const FrameSurface&) = delete;
    FrameSurface& operator=(const FrameSurface&) = delete;
    ~FrameSurface();

    // The bytes of the frame file of that area.
    static std::uint64_t FileBytesFor(const CaptureSource& source);

    // Whether the sections there take grabs of the area.
    bool fits(const CaptureSource& source) const;
    // Makes the sections for the area (as many as kSectionsMemory holds, 2 to kMostSections), in
    // place of those there, which nothing may still read; false when they cannot be made.
    bool fit(const CaptureSource& source);
    int setsMade() const { return setsMade_; }  // times the sections were made: once a size

    // The section the next grab goes into: each in turn, the one longest since its last grab.
    FrameSection& next();
    // Copies the area into the section, band by band from the bottom, and draws the mouse pointer
    // over it; false when stopping was set before it was complete.
    bool grab(const CaptureSource& source, FrameSection& section, const std::atomic<bool>& stopping);

private:
    bool makeSections(const CaptureSource& source);
    bool readColourTable(HDC source, RGBQUAD* table);
    void release();

    static constexpr std::uint64_t kSectionsMemory = 96ull << 20;
    static constexpr int kMostSections = 6;

    bool palette_ = false;
    UniquePalette systemPalette_;  // reused: its entries are set from the system palette each frame
    UniqueBitmap probe_;           // 1 x 1, compatible with the screen: asked for the colour table
    UniqueDc probeDc_;
    UniqueDc memory_;
    HGDIOBJ original_ = nullptr;  // the memory DC's own bitmap, put back before a section goes
    std::vector<std::unique_ptr<FrameSection>> sections_;
    std::size_t next_ = 0;
    int setsMade_ = 0;
    FramePointer pointer_;
};

}  // namespace snapmoth
