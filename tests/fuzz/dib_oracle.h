// What a frame the loader accepted must hold, seen from outside the loader: its information
// block, as handed out, describes a bitmap that GDI draws from the bytes loaded alone, and those
// bytes are the file's. Shared by the native and the Win32 fuzz targets.
#pragma once

#include "encode/c_dib.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace snapmoth {

namespace oracle {
inline std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
}  // namespace oracle

// The first property the accepted frame breaks, or nullptr. The file is fileLength bytes long, of
// which file holds the first ones (the headers at least); the rest are zeros.
inline const char* acceptedFrameFault(const cDib& dib, std::span<const std::uint8_t> file, std::uint64_t fileLength) {
    using oracle::u16;
    using oracle::u32;
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return "accepted a file that is not BM";
    const std::uint64_t offset = static_cast<std::uint32_t>(dib.BitOffset());
    if (offset < 54 || offset > fileLength) return "pixel offset outside the file";
    if (offset > file.size()) return "accepted a frame whose headers the test did not hold";
    const std::uint64_t blockBytes = offset - 14;
    if (blockBytes > 64 * 1024) return "information block beyond 64 KiB";
    if (static_cast<std::uint64_t>(dib.SizeBitmapInfo()) != blockBytes) return "information block not 14 to bfOffBits";
    const std::uint8_t* block = dib.PointerToBitmapInfo();

    // The block GDI receives is the file's, but for biSizeImage.
    if (std::memcmp(block, file.data() + 14, 20) != 0 ||
        std::memcmp(block + 24, file.data() + 38, static_cast<std::size_t>(blockBytes - 24)) != 0)
        return "information block differs from the file";
    const std::uint32_t headerBytes = u32(block);
    const auto width = static_cast<std::int32_t>(u32(block + 4));
    const auto height = static_cast<std::int32_t>(u32(block + 8));
    const std::uint16_t planes = u16(block + 12);
    const std::uint16_t bits = u16(block + 14);
    const std::uint32_t compression = u32(block + 16);
    const std::uint32_t sizeImage = u32(block + 20);
    const std::uint32_t clrUsed = u32(block + 32);
    if (static_cast<std::uint32_t>(dib.SizeInfoHeader()) != headerBytes || dib.Width() != width ||
        dib.Height() != height || dib.Planes() != static_cast<std::int16_t>(planes) ||
        dib.BitCount() != static_cast<std::int16_t>(bits) ||
        dib.Compression() != static_cast<std::int32_t>(compression) ||
        static_cast<std::uint32_t>(dib.SizeImage()) != sizeImage || dib.ClrUsed() != static_cast<std::int32_t>(clrUsed))
        return "properties differ from the information block";

    // A header GDI draws, every byte it reads inside the block or the pixels.
    if (headerBytes < 40 || headerBytes > blockBytes) return "biSize outside the block";
    const std::int64_t rows = std::abs(static_cast<std::int64_t>(height));
    if (width < 1 || width > 32768 || rows < 1 || rows > 32768) return "width or height out of range";
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rows) > std::uint64_t{1} << 26)
        return "more pixels than a process holds and stretches";
    if (planes != 1) return "planes not 1";
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return "no bit count GDI draws";
    const bool bitfields = compression == 3;
    if (compression != 0 && !(bitfields && (bits == 16 || bits == 32))) return "compression GDI may not draw";
    const std::uint64_t colours = clrUsed != 0 ? clrUsed : (bits <= 8 ? std::uint64_t{1} << bits : 0);
    const std::uint64_t tableStart = std::max<std::uint64_t>(headerBytes, bitfields ? 52 : 40);
    if (tableStart + 4 * colours > blockBytes) return "masks or colour table beyond the block";
    const std::uint64_t rowsBytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4 * rows;
    if (sizeImage != rowsBytes) return "biSizeImage is not the size of the rows";
    if (offset + rowsBytes > fileLength) return "rows beyond the file";
    const std::uint64_t held = std::min<std::uint64_t>(rowsBytes, file.size() - offset);
    if (held != 0 && std::memcmp(dib.PointerToBits(), file.data() + offset, static_cast<std::size_t>(held)) != 0)
        return "pixels differ from the file";
    const std::uint8_t* pixels = dib.PointerToBits();
    if (!std::all_of(pixels + held, pixels + rowsBytes, [](std::uint8_t b) { return b == 0; }))
        return "pixels differ from the file's zeros";
    return nullptr;
}

inline const char* acceptedFrameFault(const cDib& dib, std::span<const std::uint8_t> file) {
    return acceptedFrameFault(dib, file, file.size());
}

}  // namespace snapmoth
