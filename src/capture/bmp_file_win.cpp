#include "capture/bmp_file_win.h"

#include "app/file_writes_win.h"
#include "app/handles_win.h"
#include "capture/bmp_file.h"
#include "capture/image_rows.h"
#include "capture/pcx_file.h"
#include "capture/targa_file.h"
#include "capture/wic_file_win.h"

#include <cstdint>
#include <span>

namespace snapmoth {
namespace {

// Ends the file at length, where it has been written to from its start: an older file written
// over may be longer. (Setting the end is a round trip to the server under Wine; a file of the
// right length is left alone.)
bool endAt(HANDLE file, std::uint64_t length) {
    LARGE_INTEGER size{};
    return (GetFileSizeEx(file, &size) && static_cast<std::uint64_t>(size.QuadPart) == length) ||
           SetEndOfFile(file) != FALSE;
}

}  // namespace

BitmapInfo256::BitmapInfo256(std::int32_t width, std::int32_t height, std::uint16_t bitCount) : header{}, colours{} {
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = BI_RGB;
}

std::span<const std::byte> BitmapInfo256::colourTable() const {
    return header.biBitCount == 8 ? std::as_bytes(std::span(colours)) : std::span<const std::byte>{};
}

namespace {

bool writeBitmap(const std::wstring& path, DWORD creation, const BmpLayout& layout, std::span<const std::byte> colourTable,
                 std::span<const std::uint8_t> pixels) {
    const std::vector<std::uint8_t> headers = BmpHeaders(layout, colourTable);
    if (headers.empty() || pixels.size() < layout.pixelBytes) return false;
    bool written = false;
    {
        const UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        written = WriteInPieces(file.get(), headers) && WriteInPieces(file.get(), pixels.first(layout.pixelBytes)) &&
                  endAt(file.get(), headers.size() + layout.pixelBytes);
    }
    if (!written) DeleteFileW(path.c_str());
    return written;
}

// A file made whole in memory (TGA, PCX), written at once.
bool writeWholeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return false;
    bool written = false;
    {
        const UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                          nullptr));
        if (!file) return false;
        written = WriteInPieces(file.get(), bytes);
    }
    if (!written) DeleteFileW(path.c_str());
    return written;
}

}  // namespace

bool WriteBitmapFile(const std::wstring& path, const BmpLayout& layout, std::span<const std::byte> colourTable,
                     std::span<const std::uint8_t> pixels) {
    return writeBitmap(path, CREATE_ALWAYS, layout, colourTable, pixels);
}

bool OverwriteBitmapFile(const std::wstring& path, const BmpLayout& layout, std::span<const std::byte> colourTable,
                         std::span<const std::uint8_t> pixels) {
    return writeBitmap(path, OPEN_ALWAYS, layout, colourTable, pixels);
}

bool PictureSaver::SavePicture(IPictureDisp* picture, const std::wstring& path, ImageFileType type) {
    Microsoft::WRL::ComPtr<IPicture> bitmapPicture;
    if (!picture || FAILED(picture->QueryInterface(IID_IPicture, reinterpret_cast<void**>(bitmapPicture.GetAddressOf()))))
        return false;
    OLE_HANDLE bitmapHandle = 0;
    OLE_HANDLE paletteHandle = 0;
    bitmapPicture->get_Handle(&bitmapHandle);
    bitmapPicture->get_hPal(&paletteHandle);
    const auto bitmap = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(bitmapHandle));
    const auto palette = reinterpret_cast<HPALETTE>(static_cast<UINT_PTR>(paletteHandle));

    BITMAP described{};
    if (!bitmap || !GetObjectW(bitmap, sizeof described, &described)) return false;

    BitmapInfo256 info(described.bmWidth, described.bmHeight, described.bmBitsPixel <= 8 ? 8 : 24);
    const BmpLayout layout = BmpLayoutFor(described.bmWidth, described.bmHeight, info.header.biBitCount);
    if (layout.pixelBytes == 0) return false;
    pixels_.resize(layout.pixelBytes);

    {
        const UniqueDc dc(CreateCompatibleDC(nullptr));
        HPALETTE previous = palette ? SelectPalette(dc.get(), palette, FALSE) : nullptr;
        if (palette) RealizePalette(dc.get());
        const int rows = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(described.bmHeight), pixels_.data(),
                                   info.info(), DIB_RGB_COLORS);
        if (previous) SelectPalette(dc.get(), previous, FALSE);
        if (rows != described.bmHeight) return false;
    }

    const ImageRows rows{layout, info.colourTable(), pixels_};
    switch (type) {
    case ImageFileType::Bmp: return WriteBitmapFile(path, layout, info.colourTable(), pixels_);
    case ImageFileType::Targa: return writeWholeFile(path, TargaFile(rows));
    case ImageFileType::Pcx: return writeWholeFile(path, PcxFile(rows));
    case ImageFileType::Png:
    case ImageFileType::Jpeg:
    case ImageFileType::Gif:
    case ImageFileType::Tiff: return WriteWicFile(path, type, rows);
    }
    return false;
}

}  // namespace snapmoth
