#include "encode/frame_scaler_win.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace snapmoth {
namespace {

constexpr int kColourTableEntries = 256;
// The buffer is drawn in bands of rows of at most this many bytes, the rest clipped away. Wine
// stretches into memory of the size of what is drawn: for a whole frame that is mapped afresh
// and faulted in at every frame (4 ms of a 1920 x 1080 one), where a band's stays in the C heap
// (below 512 KiB, the largest block a 32-bit C library keeps there once one has been freed).
// Clipping leaves every pixel's source where the whole stretch puts it.
constexpr std::size_t kBandBytes = 480 * 1024;

VideoFormat formatOfFirst(const cDib& firstFrame) {
    VideoFormat format;
    if (firstFrame.BitCount() > 8) return format;
    format.bitCount = 8;
    const auto tableBytes = static_cast<std::size_t>(
        std::clamp(firstFrame.SizeBitmapInfo() - firstFrame.SizeInfoHeader(), 0, kColourTableEntries * 4));
    const std::uint8_t* table = firstFrame.PointerToBitmapInfo() + firstFrame.SizeInfoHeader();
    if (tableBytes != 0) format.colourTable.assign(table, table + tableBytes);
    return format;
}

}  // namespace

FrameScaler::FrameScaler(SIZE size, const cDib& firstFrame) : FrameScaler(size, formatOfFirst(firstFrame)) {}

FrameScaler::FrameScaler(SIZE size, const VideoFormat& video) : info_(size.cx, size.cy, video.bitCount == 8 ? 8 : 24) {
    if (info_.header.biBitCount == 8) {
        const std::size_t tableBytes = std::min(video.colourTable.size(), sizeof info_.colours);
        if (tableBytes != 0) std::memcpy(info_.colours, video.colourTable.data(), tableBytes);
        info_.header.biClrUsed = kColourTableEntries;
    }
    layout_ = BmpLayoutFor(size.cx, size.cy, info_.header.biBitCount);
    dc_.reset(CreateCompatibleDC(nullptr));
    bitmap_.reset(CreateDIBSection(dc_.get(), format(), DIB_RGB_COLORS, &bits_, nullptr, 0));
    if (!bitmap_) {
        bits_ = nullptr;
        return;
    }
    selected_.emplace(dc_.get(), bitmap_.get());
    band_.reset(CreateRectRgn(0, 0, 0, 0));
    // Colour frames: drop eliminated lines instead of merging them, and never smooth.
    SetStretchBltMode(dc_.get(), COLORONCOLOR);
}

bool FrameScaler::draw(const cDib& frame) {
    if (!frame.PointerToBitmapInfo() || !frame.PointerToBits()) return false;
    return draw(reinterpret_cast<const BITMAPINFO*>(frame.PointerToBitmapInfo()), frame.PointerToBits());
}

bool FrameScaler::draw(const BITMAPINFO* format, const void* bits) {
    if (!*this || !band_) return false;
    const BITMAPINFOHEADER& header = format->bmiHeader;
    // The whole frame is the source: as many rows as the header has, whichever way they run.
    const auto rows = static_cast<int>(std::min<long long>(std::llabs(header.biHeight), INT_MAX));
    const int bandRows = std::max(1, static_cast<int>(kBandBytes / layout_.rowBytes));
    bool drawn = true;
    for (int top = 0; drawn && top < layout_.height; top += bandRows) {
        SetRectRgn(band_.get(), 0, top, layout_.width, std::min(layout_.height, top + bandRows));
        SelectClipRgn(dc_.get(), band_.get());
        // The scan lines copied; 0 (or GDI_ERROR) when nothing was, which is so for every band.
        const int lines = StretchDIBits(dc_.get(), 0, 0, layout_.width, layout_.height, 0, 0, header.biWidth, rows,
                                        bits, format, DIB_RGB_COLORS, SRCCOPY);
        drawn = lines > 0;
    }
    SelectClipRgn(dc_.get(), nullptr);
    GdiFlush();
    return drawn;
}

bool FrameScaler::save(const std::wstring& path) const {
    return *this && OverwriteBitmapFile(path, layout_, info_.colourTable(), pixels());
}

}  // namespace snapmoth
