#include "capture/wic_file_win.h"

#include "capture/pixel_forms.h"

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <optional>
#include <utility>
#include <vector>

namespace snapmoth {
namespace {

using Microsoft::WRL::ComPtr;

// The quality JPEG files are saved at: screens hold text, which the default (0.75) blurs.
constexpr float kJpegQuality = 0.9f;
constexpr UINT kMostColours = 256;

const GUID* containerOf(ImageFileType type) {
    switch (type) {
    case ImageFileType::Png: return &GUID_ContainerFormatPng;
    case ImageFileType::Jpeg: return &GUID_ContainerFormatJpeg;
    case ImageFileType::Gif: return &GUID_ContainerFormatGif;
    case ImageFileType::Tiff: return &GUID_ContainerFormatTiff;
    default: return nullptr;
    }
}

WICColor wicColour(const std::uint8_t bgr[3]) {
    return 0xFF000000u | static_cast<WICColor>(bgr[2]) << 16 | static_cast<WICColor>(bgr[1]) << 8 | bgr[0];
}

// What the encoder is given: the pixels in the form it takes best, with their palette when they
// are indexes. Each encoder converts nothing of these (WIC's converters are the part Wine's
// support is thinnest in): JPEG gets true colour, GIF indexes into a palette that loses nothing
// when the picture has no more than 256 colours, PNG the picture as it is. TIFF gets true colour
// too: Wine writes a TIFF colour map in steps of 256 (0xFF00 for full), which some readers
// (ImageMagick) take one shade darker.
struct Source {
    PixelBuffer pixels;
    std::vector<WICColor> palette;  // empty for true colour
};

Source sourceFor(ImageFileType type, const ImageRows& picture) {
    if (type == ImageFileType::Jpeg || type == ImageFileType::Tiff) return {TrueColourRows(picture), {}};
    if (picture.layout.bitCount == 8) {
        Source source{TopDownRows(picture), std::vector<WICColor>(kMostColours)};
        for (std::size_t i = 0; i < source.palette.size(); ++i) {
            std::uint8_t bgr[3];
            picture.colour(i, bgr);
            source.palette[i] = wicColour(bgr);
        }
        return source;
    }
    if (type == ImageFileType::Gif) {
        if (std::optional<IndexedPixels> own = OwnColours(picture, kMostColours)) {
            Source source{std::move(own->indexes), {}};
            for (const auto& bgr : own->colours) source.palette.push_back(wicColour(bgr.data()));
            return source;
        }
    }
    return {TopDownRows(picture), {}};
}

HRESULT setJpegQuality(IPropertyBag2* options) {
    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R4;
    value.fltVal = kJpegQuality;
    return options->Write(1, &option, &value);
}

HRESULT encode(const std::wstring& path, ImageFileType type, const ImageRows& picture) {
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
    if (FAILED(hr)) return hr;
    Source source = sourceFor(type, picture);
    const bool indexed = !source.palette.empty();
    const WICPixelFormatGUID own = indexed ? GUID_WICPixelFormat8bppIndexed : GUID_WICPixelFormat24bppBGR;
    ComPtr<IWICBitmap> bitmap;
    ComPtr<IWICPalette> palette;
    if (FAILED(hr = factory->CreateBitmapFromMemory(source.pixels.width, source.pixels.height, own, source.pixels.stride,
                                                    static_cast<UINT>(source.pixels.bytes.size()),
                                                    source.pixels.bytes.data(), bitmap.GetAddressOf())))
        return hr;
    if (indexed) {
        if (FAILED(hr = factory->CreatePalette(palette.GetAddressOf()))) return hr;
        if (FAILED(hr = palette->InitializeCustom(source.palette.data(), static_cast<UINT>(source.palette.size()))))
            return hr;
        if (FAILED(hr = bitmap->SetPalette(palette.Get()))) return hr;
    }

    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    if (FAILED(hr = factory->CreateStream(stream.GetAddressOf()))) return hr;
    if (FAILED(hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE))) return hr;
    if (FAILED(hr = factory->CreateEncoder(*containerOf(type), nullptr, encoder.GetAddressOf()))) return hr;
    if (FAILED(hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache))) return hr;
    if (FAILED(hr = encoder->CreateNewFrame(frame.GetAddressOf(), options.GetAddressOf()))) return hr;
    if (type == ImageFileType::Jpeg && options) setJpegQuality(options.Get());  // else the default quality
    if (FAILED(hr = frame->Initialize(options.Get()))) return hr;
    if (FAILED(hr = frame->SetSize(source.pixels.width, source.pixels.height))) return hr;

    // The encoder answers with the format it takes of the one offered; GIF takes indexes alone.
    WICPixelFormatGUID format = type == ImageFileType::Gif ? GUID_WICPixelFormat8bppIndexed : own;
    if (FAILED(hr = frame->SetPixelFormat(&format))) return hr;
    ComPtr<IWICBitmapSource> written = bitmap;
    if (format == GUID_WICPixelFormat8bppIndexed && !palette) {
        // More colours than a GIF holds: a palette made for the picture.
        if (FAILED(hr = factory->CreatePalette(palette.GetAddressOf()))) return hr;
        if (FAILED(hr = palette->InitializeFromBitmap(bitmap.Get(), kMostColours, FALSE))) return hr;
    }
    if (format == GUID_WICPixelFormat8bppIndexed && FAILED(hr = frame->SetPalette(palette.Get()))) return hr;
    if (format != own) {
        ComPtr<IWICFormatConverter> converter;
        if (FAILED(hr = factory->CreateFormatConverter(converter.GetAddressOf()))) return hr;
        if (FAILED(hr = converter->Initialize(bitmap.Get(), format, WICBitmapDitherTypeNone,
                                              format == GUID_WICPixelFormat8bppIndexed ? palette.Get() : nullptr, 0.0,
                                              WICBitmapPaletteTypeCustom)))
            return hr;
        written = converter;
    }
    if (FAILED(hr = frame->WriteSource(written.Get(), nullptr))) return hr;
    if (FAILED(hr = frame->Commit())) return hr;
    return encoder->Commit();
}

}  // namespace

bool WriteWicFile(const std::wstring& path, ImageFileType type, const ImageRows& picture) {
    if (!containerOf(type) || !picture.usable()) return false;
    // The stream has closed the file once encode returns: a failed one can go.
    const HRESULT hr = encode(path, type, picture);
    if (FAILED(hr)) DeleteFileW(path.c_str());
    return SUCCEEDED(hr);
}

}  // namespace snapmoth
