// The PNG, JPEG, GIF and TIFF files of a picture, read back through the platform's own decoders:
// the container the name says, the size, and the pixels (exact but for JPEG), from true-colour
// and from 256-colour pictures; and no file where one cannot be written.
#include "capture/wic_file_win.h"

#include "app/handles_win.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace snapmoth {
namespace {

using Microsoft::WRL::ComPtr;

struct Picture {
    BmpLayout layout;
    std::vector<std::byte> table;
    std::vector<std::uint8_t> pixels;
    ImageRows rows() const { return {layout, table, pixels}; }
};

// Screen-like: flat areas and a few colours in a 24-bit picture; or the same with an index
// per pixel into a table of 256 colours. Bottom-up rows, as the saver has them.
Picture picture(std::uint16_t bits, std::int32_t width = 61, std::int32_t height = 37) {
    Picture p{BmpLayoutFor(width, height, bits), {}, {}};
    p.pixels.assign(p.layout.pixelBytes, 0);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = p.pixels.data() + static_cast<std::size_t>(height - 1 - y) * p.layout.rowBytes;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t shade = static_cast<std::uint8_t>((x / 8 + y / 6) % 6 * 40 + (x == y ? 15 : 0));
            if (bits == 8) {
                row[x] = shade;
            } else {
                row[x * 3] = shade;
                row[x * 3 + 1] = static_cast<std::uint8_t>(255 - shade);
                row[x * 3 + 2] = static_cast<std::uint8_t>(x / 8 * 30);
            }
        }
    }
    if (bits == 8) {
        for (int i = 0; i < 256; ++i)
            for (int c : {i, 255 - i, (i * 7) % 256, 0}) p.table.push_back(static_cast<std::byte>(c));
    }
    return p;
}

// Top-down blue, green, red.
std::vector<std::uint8_t> shown(const Picture& p) {
    const ImageRows rows = p.rows();
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < rows.height(); ++y) {
        const std::uint8_t* row = rows.rowFromTop(y);
        for (std::uint32_t x = 0; x < rows.width(); ++x) {
            std::uint8_t bgr[3] = {row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
            if (p.layout.bitCount == 8) rows.colour(row[x], bgr);
            out.insert(out.end(), bgr, bgr + 3);
        }
    }
    return out;
}

struct Read {
    GUID container{};
    UINT width = 0, height = 0;
    std::vector<std::uint8_t> bgr;
};

// Indexed frames are resolved here through their palette (Wine's converter from indexes to
// true colour fails on some of them); the others come through the converter.
std::optional<Read> readBack(const std::wstring& path) {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    Read read;
    WICPixelFormatGUID format{};
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.GetAddressOf())) ||
        FAILED(decoder->GetContainerFormat(&read.container)) || FAILED(decoder->GetFrame(0, frame.GetAddressOf())) ||
        FAILED(frame->GetSize(&read.width, &read.height)) || FAILED(frame->GetPixelFormat(&format)))
        return std::nullopt;
    const std::size_t pixels = static_cast<std::size_t>(read.width) * read.height;
    read.bgr.resize(pixels * 3);
    if (format == GUID_WICPixelFormat8bppIndexed) {
        ComPtr<IWICPalette> palette;
        std::vector<WICColor> colours(256);
        UINT count = 0;
        std::vector<std::uint8_t> indexes(pixels);
        if (FAILED(factory->CreatePalette(palette.GetAddressOf())) || FAILED(frame->CopyPalette(palette.Get())) ||
            FAILED(palette->GetColors(256, colours.data(), &count)) ||
            FAILED(frame->CopyPixels(nullptr, read.width, static_cast<UINT>(pixels), indexes.data())))
            return std::nullopt;
        for (std::size_t i = 0; i < pixels; ++i) {
            if (indexes[i] >= count) return std::nullopt;
            const WICColor c = colours[indexes[i]];
            read.bgr[i * 3] = static_cast<std::uint8_t>(c);
            read.bgr[i * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
            read.bgr[i * 3 + 2] = static_cast<std::uint8_t>(c >> 16);
        }
        return read;
    }
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.GetAddressOf())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->CopyPixels(nullptr, read.width * 3, static_cast<UINT>(read.bgr.size()), read.bgr.data())))
        return std::nullopt;
    return read;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
    return squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squares);
}

struct TypeCase {
    const char* what;
    ImageFileType type;
    const GUID& container;
    bool exact;
};

const TypeCase kTypes[] = {
    {"PNG", ImageFileType::Png, GUID_ContainerFormatPng, true},
    {"JPEG", ImageFileType::Jpeg, GUID_ContainerFormatJpeg, false},
    {"GIF", ImageFileType::Gif, GUID_ContainerFormatGif, true},
    {"TIFF", ImageFileType::Tiff, GUID_ContainerFormatTiff, true},
};

TEST(WicFile, EachFormatHoldsThePictureItsNameSays) {
    ScratchFolder folder(L"snapmoth wic");
    for (const std::uint16_t bits : {24, 8}) {
        const Picture p = picture(bits);
        for (const TypeCase& c : kTypes) {
            SCOPED_TRACE(testing::Message() << c.what << " of a " << bits << "-bit picture");
            const std::wstring path = (folder / L"~screen.img").wstring();
            ASSERT_TRUE(WriteWicFile(path, c.type, p.rows()));
            const std::optional<Read> read = readBack(path);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->container, c.container);
            EXPECT_EQ(read->width, 61u);
            EXPECT_EQ(read->height, 37u);
            if (c.exact) {
                EXPECT_EQ(read->bgr, shown(p));
            } else {
                // Small, with one-pixel lines and hard edges: the worst a screen gives JPEG.
                EXPECT_GE(psnr(read->bgr, shown(p)), 20.0);
            }
        }
    }
}

// A photo-like picture of thousands of colours: a GIF holds it with a palette made for it.
TEST(WicFile, AGifOfMoreColoursThanItHoldsIsClose) {
    ScratchFolder folder(L"snapmoth wic");
    Picture p{BmpLayoutFor(120, 90, 24), {}, {}};
    p.pixels.assign(p.layout.pixelBytes, 0);
    for (std::uint32_t y = 0; y < 90; ++y) {
        for (std::uint32_t x = 0; x < 120; ++x) {
            std::uint8_t* pixel = p.pixels.data() + y * p.layout.rowBytes + x * 3;
            pixel[0] = static_cast<std::uint8_t>(x * 2);
            pixel[1] = static_cast<std::uint8_t>(y * 2);
            pixel[2] = static_cast<std::uint8_t>(255 - x - y);
        }
    }
    const std::wstring path = (folder / L"~screen.GIF").wstring();
    ASSERT_TRUE(WriteWicFile(path, ImageFileType::Gif, p.rows()));
    const std::optional<Read> read = readBack(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->container, GUID_ContainerFormatGif);
    EXPECT_GE(psnr(read->bgr, shown(p)), 30.0);
}

TEST(WicFile, NoFileIsLeftWhereNoneCanBeWritten) {
    ScratchFolder folder(L"snapmoth wic");
    const std::wstring missingFolder = (folder / L"gone" / L"~screen.PNG").wstring();
    EXPECT_FALSE(WriteWicFile(missingFolder, ImageFileType::Png, picture(24).rows()));
    const std::wstring bitmap = (folder / L"~screen.BMP").wstring();
    EXPECT_FALSE(WriteWicFile(bitmap, ImageFileType::Bmp, picture(24).rows())) << "not one of its formats";
    EXPECT_FALSE(std::filesystem::exists(bitmap));
    const Picture none{BmpLayoutFor(4, 4, 16), {}, std::vector<std::uint8_t>(32)};
    EXPECT_FALSE(WriteWicFile((folder / L"16.PNG").wstring(), ImageFileType::Png, none.rows()));
    EXPECT_FALSE(std::filesystem::exists(folder / L"16.PNG"));
}

}  // namespace
}  // namespace snapmoth
