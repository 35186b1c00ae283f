// The output buffer of an encoding: a bitmap of the video's size onto which every recorded frame
// is stretched, and from which each scaled frame file is saved.
#pragma once

#include "app/handles_win.h"
#include "capture/bmp_file.h"
#include "capture/bmp_file_win.h"
#include "encode/c_dib.h"
#include "encode/video_format.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace snapmoth {

class FrameScaler {
public:
    // A buffer of that size in the format of the first frame: 24 bits, or 8 bits with the first
    // frame's colour table (as much of it as its information block holds).
    FrameScaler(SIZE size, const cDib& firstFrame);
    // A buffer of that size in the video's format: 24 bits, or 8 bits with its colour table (as
    // much of it as there is, up to 256 entries).
    FrameScaler(SIZE size, const VideoFormat& video);
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // False when no bitmap of that size could be made; then nothing is drawn or saved.
    explicit operator bool() const { return bits_ != nullptr && layout_.pixelBytes != 0; }

    // Stretches a loaded frame over the whole buffer, without keeping its proportions. False
    // when GDI drew nothing; the buffer then keeps what it held.
    bool draw(const cDib& frame);
    // The same for a frame's two blocks held elsewhere: format as cDib::PointerToBitmapInfo
    // hands it out after a successful load (a header the loader has checked), bits its pixels.
    bool draw(const BITMAPINFO* format, const void* bits);

    // Writes the buffer as a bitmap file, over one of that name in place (its pages reused);
    // false when it could not be written whole.
    bool save(const std::wstring& path) const;

    const BITMAPINFO* format() const { return info_.info(); }
    const void* bits() const { return bits_; }
    std::span<const std::uint8_t> pixels() const {
        return {static_cast<const std::uint8_t*>(bits_), bits_ ? layout_.pixelBytes : 0};
    }

private:
    BitmapInfo256 info_;
    BmpLayout layout_;
    UniqueDc dc_;
    UniqueBitmap bitmap_;
    std::optional<ScopedSelect> selected_;  // after the bitmap: deselected before it is deleted
    UniqueRegion band_;                     // the rows drawn at a time
    void* bits_ = nullptr;
};

}  // namespace snapmoth
