#include "capture/grab_win.h"

#include "app/handles_win.h"
#include "app/toolkit_win.h"

#include <array>

namespace snapmoth {
namespace {

constexpr int kPaletteEntries = 256;

struct LogicalPalette {
    WORD version = 0x300;
    WORD entries = kPaletteEntries;
    std::array<PALETTEENTRY, kPaletteEntries> colours{};
};

bool isPaletteDevice(HDC dc) {
    return (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0 && GetDeviceCaps(dc, SIZEPALETTE) == kPaletteEntries;
}

UniquePalette systemPalette(HDC dc) {
    LogicalPalette palette;
    GetSystemPaletteEntries(dc, 0, kPaletteEntries, palette.colours.data());
    return UniquePalette(CreatePalette(reinterpret_cast<const LOGPALETTE*>(&palette)));
}

}  // namespace

Picture PictureFromBitmap(UniqueBitmap bitmap, UniquePalette palette) {
    Picture picture;
    picture.bitmap_ = std::move(bitmap);
    picture.palette_ = std::move(palette);
    PICTDESC description{};
    description.cbSizeofstruct = sizeof description;
    description.picType = PICTYPE_BITMAP;
    description.bmp.hbitmap = picture.bitmap_.get();
    description.bmp.hpal = picture.palette_.get();
    if (FAILED(OleCreatePictureIndirect(&description, IID_IPictureDisp, FALSE,
                                        reinterpret_cast<void**>(picture.picture_.GetAddressOf())))) {
        return {};  // the handles go with `picture`
    }
    return picture;
}

Picture PictureOfWindowArea(HWND window, bool clientOnly, int left, int top, int width, int height) {
    const WindowDc source(window, clientOnly ? GetDC(window) : GetWindowDC(window));
    if (!source) return {};
    const UniqueDc memory(CreateCompatibleDC(source.get()));
    UniqueBitmap bitmap(CreateCompatibleBitmap(source.get(), width, height));
    if (!memory || !bitmap) return {};

    UniquePalette palette;
    {
        const ScopedSelect selectBitmap(memory.get(), bitmap.get());
        HPALETTE previousPalette = nullptr;
        if (isPaletteDevice(source.get())) {
            palette = systemPalette(source.get());
            previousPalette = SelectPalette(memory.get(), palette.get(), FALSE);
            RealizePalette(memory.get());
        }
        BitBlt(memory.get(), 0, 0, width, height, source.get(), left, top, SRCCOPY);
        if (previousPalette) SelectPalette(memory.get(), previousPalette, FALSE);
    }
    return PictureFromBitmap(std::move(bitmap), std::move(palette));
}

Picture PictureOfScreen() {
    return PictureOfWindowArea(GetDesktopWindow(), false, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                               GetSystemMetrics(SM_CYSCREEN));
}

Picture PictureOfForegroundWindow() {
    HWND window = GetForegroundWindow();
    RECT rect{};
    if (!window || !GetWindowRect(window, &rect) || rect.right <= rect.left || rect.bottom <= rect.top) return {};
    return PictureOfWindowArea(window, false, 0, 0, rect.right - rect.left, rect.bottom - rect.top);
}

std::wstring WindowTitle(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring title = toolkit::WindowText(window);
    title.resize(static_cast<std::size_t>(length), L'\0');
    return title;
}

}  // namespace snapmoth
