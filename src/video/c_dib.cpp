// Loading a BMP file: the checks that keep every read inside the file, and the state a failed
// load leaves behind.
#include "video/c_dib.h"

#include "app/little_endian.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <utility>

namespace snapmoth {
namespace {

constexpr std::int16_t kBitmapType = 0x4D42;  // "BM"
constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint64_t kInfoHeaderBytes = 40;
constexpr std::uint64_t kFirstPixelOffset = kFileHeaderBytes + kInfoHeaderBytes;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
// Every size is handed out as a 32-bit signed integer, so none may exceed it.
constexpr std::uint64_t kLargestBlock = std::numeric_limits<std::int32_t>::max();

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

// The number of pixel bytes the header stands for; nothing when it names no size that can be held.
// Uncompressed rows start on 4-byte boundaries, which is what a biSizeImage of 0 leaves implied.
std::optional<std::uint64_t> pixelByteCount(const DibInfoHeader& info) {
    const auto declared = static_cast<std::uint32_t>(info.biSizeImage);
    const auto compression = static_cast<std::uint32_t>(info.biCompression);
    if (declared != 0 || (compression != kBiRgb && compression != kBiBitfields)) {
        if (declared > kLargestBlock) return std::nullopt;
        return declared;
    }
    if (info.biWidth < 0) return std::nullopt;
    const std::uint64_t rowBits =
        static_cast<std::uint64_t>(info.biWidth) * static_cast<std::uint16_t>(info.biBitCount);  // below 2^47
    const std::uint64_t rowBytes = (rowBits + 31) / 32 * 4;
    const auto rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(info.biHeight)));
    if (rowBytes != 0 && rows > kLargestBlock / rowBytes) return std::nullopt;
    return rowBytes * rows;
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
    messages_.show(L"File is not a supported bitmap format:\r\n" + filename, DibMessages::Icon::Information);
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
        pixelOffset > kLargestBlock) {
        reportUnsupported(filename);
        return false;
    }
    nextInfoBlock_.resize(static_cast<std::size_t>(pixelOffset - kFileHeaderBytes));
    if (!read(file, kFileHeaderBytes, nextInfoBlock_)) return false;
    DibInfoHeader info = parseInfoHeader(nextInfoBlock_.data());

    const std::optional<std::uint64_t> pixelBytes = pixelByteCount(info);
    if (!pixelBytes || *pixelBytes > length - pixelOffset) {
        reportUnsupported(filename);
        return false;
    }
    nextPixelBytes_.resize(static_cast<std::size_t>(*pixelBytes));
    if (!read(file, pixelOffset, nextPixelBytes_)) return false;

    info.biSizeImage = static_cast<std::int32_t>(*pixelBytes);
    InfoHeader = info;
    std::swap(InfoBlock, nextInfoBlock_);
    std::swap(PixelBytes, nextPixelBytes_);
    return true;
}

}  // namespace snapmoth
