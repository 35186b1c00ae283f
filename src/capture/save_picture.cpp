#include "capture/save_picture.h"

#include "app/handles.h"
#include "capture/bmp_file.h"

#include <span>

namespace snapmoth {
namespace {

constexpr int kColourTableSize = 256;

struct BitmapInfo256 {
    BITMAPINFOHEADER header;
    RGBQUAD colours[kColourTableSize];
};

bool writeAll(HANDLE file, const void* data, std::size_t size) {
    DWORD written = 0;
    return WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

}  // namespace

bool WriteBitmapFile(const std::wstring& path, const BmpLayout& layout, std::span<const std::byte> colourTable,
                     std::span<const std::uint8_t> pixels) {
    const std::vector<std::uint8_t> headers = BmpHeaders(layout, colourTable);
    if (headers.empty() || pixels.size() < layout.pixelBytes) return false;
    bool written = false;
    {
        const UniqueFile file(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        written = writeAll(file.get(), headers.data(), headers.size()) &&
                  writeAll(file.get(), pixels.data(), layout.pixelBytes);
    }
    if (!written) DeleteFileW(path.c_str());
    return written;
}

bool PictureSaver::SavePicture(IPictureDisp* picture, const std::wstring& path) {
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

    BitmapInfo256 info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = described.bmWidth;
    info.header.biHeight = described.bmHeight;
    info.header.biPlanes = 1;
    info.header.biBitCount = described.bmBitsPixel <= 8 ? 8 : 24;
    info.header.biCompression = BI_RGB;
    const BmpLayout layout = BmpLayoutFor(described.bmWidth, described.bmHeight, info.header.biBitCount);
    if (layout.pixelBytes == 0) return false;
    pixels_.resize(layout.pixelBytes);

    {
        const UniqueDc dc(CreateCompatibleDC(nullptr));
        HPALETTE previous = palette ? SelectPalette(dc.get(), palette, FALSE) : nullptr;
        if (palette) RealizePalette(dc.get());
        const int rows = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(described.bmHeight), pixels_.data(),
                                   reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
        if (previous) SelectPalette(dc.get(), previous, FALSE);
        if (rows != described.bmHeight) return false;
    }

    const std::span<const std::byte> colourTable =
        info.header.biBitCount == 8 ? std::as_bytes(std::span(info.colours)) : std::span<const std::byte>{};
    return WriteBitmapFile(path, layout, colourTable, pixels_);
}

}  // namespace snapmoth
