#include "encode/frame_scaler_win.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace snapmoth {
namespace {

constexpr int kColourTableEntries = 256;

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
    // Colour frames: drop eliminated lines instead of merging them, and never smooth.
    SetStretchBltMode(dc_.get(), COLORONCOLOR);
}

bool FrameScaler::draw(const cDib& frame) {
    if (!frame.PointerToBitmapInfo() || !frame.PointerToBits()) return false;
    return draw(reinterpret_cast<const BITMAPINFO*>(frame.PointerToBitmapInfo()), frame.PointerToBits());
}

bool FrameScaler::draw(const BITMAPINFO* format, const void* bits) {
    if (!*this) return false;
    const BITMAPINFOHEADER& header = format->bmiHeader;
    // The whole frame is the source: as many rows as the header has, whichever way they run.
    const auto rows = static_cast<int>(std::min<long long>(std::llabs(header.biHeight), INT_MAX));
    const int drawn = StretchDIBits(dc_.get(), 0, 0, layout_.width, layout_.height, 0, 0, header.biWidth, rows,
                                    bits, format, DIB_RGB_COLORS, SRCCOPY);
    GdiFlush();
    return drawn > 0;  // the scan lines copied; 0 (or GDI_ERROR) when nothing was
}

bool FrameScaler::save(const std::wstring& path) const {
    return *this && OverwriteBitmapFile(path, layout_, info_.colourTable(), pixels());
}

}  // namespace snapmoth
