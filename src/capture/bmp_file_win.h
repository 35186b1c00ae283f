// Saving a picture as an image file: a Windows BMP file of 24 bits a pixel from true-colour
// screens, 8 bits with the picture's palette as colour table from 256-colour screens; or the same
// pixels in the format the capture file's name says.
#pragma once

#include "capture/bmp_file.h"
#include "capture/grab_win.h"
#include "capture/image_file.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace snapmoth {

// The format block of an uncompressed bitmap, with room for a 256-entry colour table.
struct BitmapInfo256 {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];

    // The header of a bottom-up BI_RGB bitmap of that size; no colours yet.
    BitmapInfo256(std::int32_t width, std::int32_t height, std::uint16_t bitCount);
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
    // The colour table as it follows the headers in a file: 256 entries for 8 bits, none above.
    std::span<const std::byte> colourTable() const;
};

// Writes a bitmap file from its pixel rows, replacing one of that name. A file that could not be
// written whole is removed, so a truncated bitmap never passes for a picture.
bool WriteBitmapFile(const std::wstring& path, const BmpLayout& layout, std::span<const std::byte> colourTable,
                     std::span<const std::uint8_t> pixels);

// The same, written over the file of that name in place when there is one: its pages are reused
// rather than freed and taken anew, which costs far less than making a new file of that size.
bool OverwriteBitmapFile(const std::wstring& path, const BmpLayout& layout, std::span<const std::byte> colourTable,
                         std::span<const std::uint8_t> pixels);

class PictureSaver {
public:
    // Writes the file in that format, replacing one of that name; false when it could not be
    // written whole (then no file is left).
    bool SavePicture(IPictureDisp* picture, const std::wstring& path, ImageFileType type = ImageFileType::Bmp);

private:
    std::vector<std::uint8_t> pixels_;  // kept between saves: frames come 24 times a second
};

}  // namespace snapmoth
