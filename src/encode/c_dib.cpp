// Loading a BMP file: the checks that keep every read inside the file and every header handed
// on to GDI within the bytes read, and the state a failed load leaves behind.
#include "encode/c_dib.h"

#include "app/little_endian.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace snapmoth {
namespace {

constexpr std::int16_t kBitmapType = 0x4D42;  // "BM"
constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint64_t kInfoHeaderBytes = 40;
constexpr std::uint64_t kFirstPixelOffset = kFileHeaderBytes + kInfoHeaderBytes;
constexpr std::size_t kSizeImageField = 20;  // biSizeImage's offset in the information header
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint64_t kMasksEnd = kInfoHeaderBytes + 3 * 4;  // the three masks of BI_BITFIELDS
// The colour space of a BITMAPV5HEADER (offset 56) and its profile kinds, 'LINK' and 'MBED'.
constexpr std::size_t kV5HeaderBytes = 124;
constexpr std::size_t kV5ColourSpaceField = 56;
constexpr std::uint32_t kProfileLinked = 0x4C494E4B;
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;
constexpr std::int64_t kLargestSide = 32768;
// More pixels than any screen has (8192 x 8192), and few enough that a 32-bit process holds
// their rows at 32 bits (256 MiB) beside what GDI makes of them while stretching them (a copy
// at the frame's size in the output's format) and the encoder's other frames.
constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 26;
// The information block becomes the video's format, and no format is larger.
constexpr std::uint64_t kLargestInfoBlock = 64 * 1024;
// Every size is handed out as a 32-bit signed integer: the limits above keep each far below.
static_assert(kMostPixels * 4 < std::numeric_limits<std::int32_t>::max());

using le::s16;
using le::s32;

DibFileHeader parseFileHeader(const std::uint8_t* p) {
    return {s16(p), s32(p + 2), s16(p + 6), s16(p + 8), s32(p + 10)};
}

// p points at the information header (file offset 14).
DibInfoHeader parseInfoHeader(const std::uint8_t* p) {
    return {s32(p),      s32(p + 4),  s32(p + 8),  s16(p + 12), s16(p + 14), s32(p + 16),
            s32(p + 20), s32(p + 24), s32(p + 28), s32(p + 32), s32(p + 36)};
}

bool isBitCount(std::uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The size of the rows of a bitmap GDI can draw from the block (the information header with
// what follows it up to the pixels) and the bytesAfterBlock the file holds after it; nothing when
// the header describes anything else. Every size is worked out in 64 bits.
std::optional<std::uint64_t> drawablePixelBytes(const DibInfoHeader& info, std::span<const std::uint8_t> block,
                                                std::uint64_t bytesAfterBlock) {
    const auto headerBytes = static_cast<std::uint32_t>(info.biSize);
    const auto bits = static_cast<std::uint16_t>(info.biBitCount);
    const auto compression = static_cast<std::uint32_t>(info.biCompression);
    const std::int64_t width = info.biWidth;
    const std::int64_t rows = std::abs(static_cast<std::int64_t>(info.biHeight));
    if (headerBytes < kInfoHeaderBytes || headerBytes > block.size()) return std::nullopt;
    if (width < 1 || width > kLargestSide || rows < 1 || rows > kLargestSide) return std::nullopt;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rows) > kMostPixels) return std::nullopt;
    if (info.biPlanes != 1 || !isBitCount(bits)) return std::nullopt;

    const bool bitfields = compression == kBiBitfields;
    if (compression != kBiRgb && !(bitfields && (bits == 16 || bits == 32))) return std::nullopt;
    // The masks always follow the first 40 bytes: inside a larger header, after a 40-byte one.
    const std::uint64_t tableStart = std::max<std::uint64_t>(headerBytes, bitfields ? kMasksEnd : 0);
    const std::uint64_t mostColours = std::uint64_t{1} << bits;
    const auto clrUsed = static_cast<std::uint32_t>(info.biClrUsed);
    const std::uint64_t colours = clrUsed != 0 ? clrUsed : (bits <= 8 ? mostColours : 0);
    if (colours > mostColours || tableStart + colours * 4 > block.size()) return std::nullopt;
    if (headerBytes >= kV5HeaderBytes) {
        const std::uint32_t colourSpace = le::u32(block.data() + kV5ColourSpaceField);
        if (colourSpace == kProfileLinked || colourSpace == kProfileEmbedded) return std::nullopt;
    }

    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t rowsBytes = rowBytes * static_cast<std::uint64_t>(rows);  // at most 2^28
    const auto declared = static_cast<std::uint32_t>(info.biSizeImage);
    if (declared != 0 && declared < rowsBytes) return std::nullopt;
    if (std::max<std::uint64_t>(declared, rowsBytes) > bytesAfterBlock) return std::nullopt;
    return rowsBytes;
}

}  // namespace

bool cDib::FileExists(const std::wstring& path) { return files_.fileLength(path).has_value(); }

bool cDib::read(DibOpenFile& file, std::uint64_t offset, std::span<std::uint8_t> bytes) {
    if (bytes.empty()) return true;
    std::wstring errorText;
    if (file.readAt(offset, bytes, errorText)) return true;
    messages_.show(errorText, DibMessages::Icon::Information);
    return false;
}

void cDib::reportUnsupported(const std::wstring& filename) {
    messages_.show(DamagedFrameText(filename), DibMessages::Icon::Information);
}

bool cDib::allocate(std::vector<std::uint8_t>& buffer, std::uint64_t bytes, const std::wstring& filename) {
    // The limits keep a frame within what a process can hold, but not what it holds meanwhile.
    try {
        buffer.resize(static_cast<std::size_t>(bytes));
        return true;
    } catch (const std::bad_alloc&) {
        reportUnsupported(filename);
        return false;
    }
}

std::wstring DamagedFrameText(const std::wstring& filename) {
    return L"File is not a supported bitmap format:\r\n" + filename;
}

bool cDib::CreateFromFile(const std::wstring& filename) {
    if (!FileExists(filename)) {
        messages_.show(L"File does not exist:\r\n" + filename, DibMessages::Icon::Critical);
        return false;
    }
    const DibOpenResult opened = files_.openForReading(filename);
    if (!opened.file) {
        if (opened.locked)
            messages_.show(L"File is locked - cannot access:\r\n" + filename, DibMessages::Icon::Critical);
        else
            messages_.show(opened.errorText, DibMessages::Icon::Information);
        return false;
    }
    DibOpenFile& file = *opened.file;
    const std::uint64_t length = file.size();

    // A file shorter than the header reads as if zeros followed it: it then names no bitmap.
    std::array<std::uint8_t, kFileHeaderBytes> header{};
    if (!read(file, 0, std::span(header).first(static_cast<std::size_t>(std::min(length, kFileHeaderBytes)))))
        return false;
    FileHeader = parseFileHeader(header.data());

    const auto pixelOffset = static_cast<std::uint32_t>(FileHeader.bfOffBits);
    if (FileHeader.bfType != kBitmapType || pixelOffset < kFirstPixelOffset || pixelOffset > length ||
        pixelOffset - kFileHeaderBytes > kLargestInfoBlock) {
        reportUnsupported(filename);
        return false;
    }
    if (!allocate(nextInfoBlock_, pixelOffset - kFileHeaderBytes, filename)) return false;
    if (!read(file, kFileHeaderBytes, nextInfoBlock_)) return false;
    DibInfoHeader info = parseInfoHeader(nextInfoBlock_.data());

    const std::optional<std::uint64_t> pixelBytes = drawablePixelBytes(info, nextInfoBlock_, length - pixelOffset);
    if (!pixelBytes) {
        reportUnsupported(filename);
        return false;
    }
    const bool inPlace = pixels_ == Pixels::InPlace && PixelBytes.size() == *pixelBytes;
    std::vector<std::uint8_t>& pixels = inPlace ? PixelBytes : nextPixelBytes_;
    if (!allocate(pixels, *pixelBytes, filename)) return false;
    if (!read(file, pixelOffset, pixels)) return false;

    // What GDI and the video receive is the header checked, with the size of what was loaded.
    info.biSizeImage = static_cast<std::int32_t>(*pixelBytes);
    le::put32(nextInfoBlock_.data() + kSizeImageField, static_cast<std::uint32_t>(info.biSizeImage));
    InfoHeader = info;
    std::swap(InfoBlock, nextInfoBlock_);
    if (!inPlace) {
        std::swap(PixelBytes, nextPixelBytes_);
        // Loaded in place from now on: the frame before, of another size, goes.
        if (pixels_ == Pixels::InPlace) std::vector<std::uint8_t>().swap(nextPixelBytes_);
    }
    return true;
}

}  // namespace snapmoth
