// One frame of a recording: the capture area's device context at a tick, and the one memory
// bitmap that receives it and is written out as frame file, byte for byte what the picture grab
// and saver write of the same area. Used on the recorder's capture thread only.
#pragma once

#include "app/handles_win.h"
#include "capture/bmp_file.h"
#include "capture/bmp_file_win.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace snapmoth {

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
// foreground window with frame and title bar; false when there is nothing to grab at this tick
// (no foreground window, or an empty one).
bool OpenCaptureSource(bool activeWindow, CaptureSource& source);

enum class FrameWrite { Written, CannotWrite, DiskFull, Abandoned };

// A DIB section of the frame file's own format (bottom-up rows of 24 bits, or 8 bits with the
// colour table the saver writes), so that a frame file is its headers followed by the section's
// bits as they lie. Made again only when the area's size or depth changes.
class FrameSurface {
public:
    FrameSurface();
    FrameSurface(const FrameSurface&) = delete;
    FrameSurface& operator=(const FrameSurface&) = delete;
    ~FrameSurface();

    // The bytes of the frame file of that area.
    static std::uint64_t FileBytesFor(const CaptureSource& source);

    // Makes the section for the area unless the one there fits; false when it cannot be made.
    bool fit(const CaptureSource& source);
    // Copies the area into the section and writes the frame file (replacing one of that name),
    // the rows going to the file on a second thread while the next ones are read, so that a frame
    // takes about as long as the screen read alone. A file not written whole is removed;
    // Abandoned when stopEvent (may be null) is set before the frame is complete.
    FrameWrite take(const CaptureSource& source, const std::wstring& path, HANDLE stopEvent);

    // The two steps of take() one after the other, so that each can be timed.
    // Copies the area into the section; false when stopEvent (may be null) was set meanwhile.
    bool grab(const CaptureSource& source, HANDLE stopEvent);
    // Writes the frame file of the section as it is.
    FrameWrite write(const std::wstring& path, HANDLE stopEvent) const;

    int made() const { return made_; }  // sections made so far

private:
    class RowWriter;
    static UniqueFile createFile(const std::wstring& path);
    bool grabBands(const CaptureSource& source, HANDLE stopEvent, RowWriter* rowsRead);
    bool readColourTable(HDC source, RGBQUAD* table);
    void release();

    BmpLayout layout_;
    BitmapInfo256 info_{0, 0, 24};
    bool palette_ = false;
    UniquePalette systemPalette_;  // reused: its entries are set from the system palette each frame
    UniqueBitmap probe_;           // 1 x 1, compatible with the screen: asked for the colour table
    UniqueDc probeDc_;
    UniqueDc memory_;
    UniqueBitmap section_;
    HGDIOBJ original_ = nullptr;   // the memory DC's own bitmap, put back before the section goes
    void* bits_ = nullptr;
    std::vector<std::uint8_t> headers_;
    int made_ = 0;
    std::unique_ptr<RowWriter> rowWriter_;  // made with the first frame taken
};

}  // namespace snapmoth
