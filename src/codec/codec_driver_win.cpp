// The Video for Windows driver of the ZMBV codec: DriverProc answers the compression manager's
// messages for one open instance at a time, and hands the pictures to the portable encoder and
// decoder. 24- and 32-bit pictures are stored as 32-bit ZMBV, 16-bit ones as they are, 8-bit
// ones with their palette; every stream decodes to 32 or 24 bits.
#include "codec/zmbv_decoder.h"
#include "codec/zmbv_encoder.h"
#include "codec/zmbv_format.h"

#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <optional>

namespace {

using snapmoth::zmbv::PixelFormat;
namespace zmbv = snapmoth::zmbv;

constexpr wchar_t kShortName[] = L"ZMBV";
constexpr wchar_t kDescription[] = L"Snapmoth Screen (lossless)";
// Ten seconds or more of a recording between key frames, unless the user says otherwise.
constexpr DWORD kDefaultKeyFrameRate = 300;
constexpr DWORD kLowerCaseFourCC = mmioFOURCC('z', 'm', 'b', 'v');

LONG absoluteHeight(const BITMAPINFOHEADER& header) { return header.biHeight < 0 ? -header.biHeight : header.biHeight; }

bool sizeIsUsable(const BITMAPINFOHEADER& header) {
    return header.biHeight != LONG_MIN && zmbv::SizeIsUsable(header.biWidth, absoluteHeight(header));
}

std::size_t strideOf(const BITMAPINFOHEADER& header) {
    return (static_cast<std::size_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
}

const DWORD* masksOf(const BITMAPINFO& info) { return reinterpret_cast<const DWORD*>(info.bmiColors); }

// How an uncompressed picture is stored: nothing for one the stream cannot carry.
std::optional<PixelFormat> storedAs(const BITMAPINFO* info) {
    if (!info) return std::nullopt;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || !sizeIsUsable(header)) return std::nullopt;
    if (header.biCompression == BI_RGB) {
        switch (header.biBitCount) {
        case 8: return header.biClrUsed <= 256 ? std::optional(PixelFormat::Palette8) : std::nullopt;
        case 16: return PixelFormat::Rgb555;
        case 24:
        case 32: return PixelFormat::Bgrx32;
        default: return std::nullopt;
        }
    }
    if (header.biCompression == BI_BITFIELDS) {
        const DWORD* m = masksOf(*info);
        if (header.biBitCount == 16 && m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) return PixelFormat::Rgb565;
        if (header.biBitCount == 16 && m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) return PixelFormat::Rgb555;
        if (header.biBitCount == 32 && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF) return PixelFormat::Bgrx32;
    }
    return std::nullopt;
}

WORD streamBits(PixelFormat format) { return static_cast<WORD>(zmbv::BytesPerPixel(format) * 8); }

bool isZmbv(const BITMAPINFO* info) {
    if (!info) return false;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    return header.biSize >= sizeof(BITMAPINFOHEADER) &&
           (header.biCompression == zmbv::kFourCC || header.biCompression == kLowerCaseFourCC) && sizeIsUsable(header);
}

// A picture the decoder can write: 24 or 32 bits, either way up, of the stream's size.
bool decodesTo(const BITMAPINFO* in, const BITMAPINFO* out) {
    if (!out) return true;
    const BITMAPINFOHEADER& o = out->bmiHeader;
    return o.biSize >= sizeof(BITMAPINFOHEADER) && o.biCompression == BI_RGB && (o.biBitCount == 24 || o.biBitCount == 32) &&
           o.biPlanes == 1 && o.biWidth == in->bmiHeader.biWidth && o.biHeight != LONG_MIN &&
           absoluteHeight(o) == absoluteHeight(in->bmiHeader);
}

// The rows of a DIB from its top one.
template <class Byte>
std::pair<Byte*, std::ptrdiff_t> rowsFromTop(const BITMAPINFOHEADER& header, Byte* bits) {
    const auto stride = static_cast<std::ptrdiff_t>(strideOf(header));
    if (header.biHeight < 0) return {bits, stride};
    return {bits + stride * (header.biHeight - 1), -stride};
}

class Codec {
public:
    // -- compression --
    LRESULT compressQuery(const BITMAPINFO* in, const BITMAPINFO* out) const {
        const auto format = storedAs(in);
        if (!format) return ICERR_BADFORMAT;
        if (out) {
            const BITMAPINFOHEADER& o = out->bmiHeader;
            if (!isZmbv(out) || o.biWidth != in->bmiHeader.biWidth || o.biHeight != absoluteHeight(in->bmiHeader))
                return ICERR_BADFORMAT;
        }
        return ICERR_OK;
    }

    LRESULT compressGetFormat(const BITMAPINFO* in, BITMAPINFO* out) const {
        const auto format = storedAs(in);
        if (!format) return ICERR_BADFORMAT;
        if (!out) return sizeof(BITMAPINFOHEADER);
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = in->bmiHeader.biWidth;
        header.biHeight = absoluteHeight(in->bmiHeader);  // a ZMBV picture runs from the top
        header.biPlanes = 1;
        header.biBitCount = streamBits(*format);
        header.biCompression = zmbv::kFourCC;
        header.biSizeImage = static_cast<DWORD>(zmbv::Encoder::LargestFrame(header.biWidth, header.biHeight, *format));
        header.biXPelsPerMeter = in->bmiHeader.biXPelsPerMeter;
        header.biYPelsPerMeter = in->bmiHeader.biYPelsPerMeter;
        out->bmiHeader = header;
        return ICERR_OK;
    }

    LRESULT compressGetSize(const BITMAPINFO* in) const {
        const auto format = storedAs(in);
        if (!format) return 0;
        return static_cast<LRESULT>(zmbv::Encoder::LargestFrame(in->bmiHeader.biWidth, absoluteHeight(in->bmiHeader), *format));
    }

    LRESULT compressBegin(const BITMAPINFO* in, const BITMAPINFO* out) {
        if (compressQuery(in, out) != ICERR_OK) return ICERR_BADFORMAT;
        const PixelFormat format = *storedAs(in);
        std::uint8_t palette[zmbv::kPaletteBytes] = {};
        if (format == PixelFormat::Palette8) {
            const DWORD colours = in->bmiHeader.biClrUsed ? in->bmiHeader.biClrUsed : 256;
            for (DWORD i = 0; i < colours; ++i) {
                const RGBQUAD& c = in->bmiColors[i];
                palette[3 * i] = c.rgbRed, palette[3 * i + 1] = c.rgbGreen, palette[3 * i + 2] = c.rgbBlue;
            }
        }
        if (!encoder_.begin(in->bmiHeader.biWidth, absoluteHeight(in->bmiHeader), format, palette)) return ICERR_MEMORY;
        input_ = in->bmiHeader;
        compressing_ = true;
        sinceKeyFrame_ = 0;
        return ICERR_OK;
    }

    LRESULT compress(const ICCOMPRESS& c) {
        if (!compressing_ || !c.lpbiInput || !c.lpbiOutput || !c.lpInput || !c.lpOutput) return ICERR_BADPARAM;
        const BITMAPINFOHEADER& in = *c.lpbiInput;
        if (in.biWidth != input_.biWidth || in.biHeight != input_.biHeight || in.biBitCount != input_.biBitCount)
            return ICERR_BADFORMAT;
        const auto [top, stride] = rowsFromTop(in, static_cast<const std::uint8_t*>(c.lpInput));
        const bool key = (c.dwFlags & ICCOMPRESS_KEYFRAME) || (keyFrameRate_ > 0 && sinceKeyFrame_ >= keyFrameRate_);
        // The caller gives room for the size it was told (ICM_COMPRESS_GET_SIZE).
        const std::size_t size = encoder_.encode({top, stride, in.biBitCount}, key,
                                                 {static_cast<std::uint8_t*>(c.lpOutput), encoder_.largestFrame()});
        if (size == 0) return ICERR_ERROR;
        const bool wasKey = encoder_.lastWasKeyFrame();
        sinceKeyFrame_ = wasKey ? 1 : sinceKeyFrame_ + 1;
        c.lpbiOutput->biSizeImage = static_cast<DWORD>(size);
        if (c.lpdwFlags) *c.lpdwFlags = wasKey ? AVIIF_KEYFRAME : 0;
        return ICERR_OK;
    }

    LRESULT compressEnd() {
        compressing_ = false;
        return ICERR_OK;
    }

    LRESULT framesInfo(const ICCOMPRESSFRAMES* frames) {
        if (!frames) return ICERR_BADPARAM;
        keyFrameRate_ = std::max<LONG>(frames->lKeyRate, 0);
        return ICERR_OK;
    }

    // -- decompression --
    LRESULT decompressQuery(const BITMAPINFO* in, const BITMAPINFO* out) const {
        return isZmbv(in) && decodesTo(in, out) ? ICERR_OK : ICERR_BADFORMAT;
    }

    LRESULT decompressGetFormat(const BITMAPINFO* in, BITMAPINFO* out) const {
        if (!isZmbv(in)) return ICERR_BADFORMAT;
        if (!out) return sizeof(BITMAPINFOHEADER);
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = in->bmiHeader.biWidth;
        header.biHeight = absoluteHeight(in->bmiHeader);
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = BI_RGB;
        header.biSizeImage = static_cast<DWORD>(strideOf(header) * static_cast<std::size_t>(header.biHeight));
        out->bmiHeader = header;
        return ICERR_OK;
    }

    LRESULT decompressBegin(const BITMAPINFO* in, const BITMAPINFO* out) {
        if (!out || decompressQuery(in, out) != ICERR_OK) return ICERR_BADFORMAT;
        if (!decoder_.begin(in->bmiHeader.biWidth, absoluteHeight(in->bmiHeader))) return ICERR_MEMORY;
        output_ = out->bmiHeader;
        decompressing_ = true;
        return ICERR_OK;
    }

    LRESULT decompress(DWORD flags, const BITMAPINFOHEADER* inFormat, const void* in, const BITMAPINFOHEADER* outFormat,
                       void* out) {
        if (!decompressing_ || !inFormat || !outFormat || !out) return ICERR_BADPARAM;
        if (outFormat->biWidth != output_.biWidth || outFormat->biHeight != output_.biHeight ||
            outFormat->biBitCount != output_.biBitCount)
            return ICERR_BADFORMAT;
        const std::size_t size = (flags & ICDECOMPRESS_NULLFRAME) || !in ? 0 : inFormat->biSizeImage;
        const auto result = decoder_.decode({static_cast<const std::uint8_t*>(in), size});
        if (result != zmbv::Decoder::Result::Decoded) return ICERR_ERROR;
        if (flags & ICDECOMPRESS_HURRYUP) return ICERR_OK;
        const auto [top, stride] = rowsFromTop(output_, static_cast<std::uint8_t*>(out));
        return decoder_.writeBgr(top, stride, output_.biBitCount) ? ICERR_OK : ICERR_ERROR;
    }

    LRESULT decompressEnd() {
        decompressing_ = false;
        return ICERR_OK;
    }

    // The extended calls, for the whole picture only: this codec neither crops nor stretches.
    static bool whole(const ICDECOMPRESSEX& x) {
        if (!x.lpbiSrc || !x.lpbiDst) return false;
        const LONG height = absoluteHeight(*x.lpbiSrc);
        return x.xDst == 0 && x.yDst == 0 && x.xSrc == 0 && x.ySrc == 0 && x.dxDst == x.lpbiSrc->biWidth &&
               x.dxSrc == x.lpbiSrc->biWidth && x.dyDst == height && x.dySrc == height;
    }
    LRESULT decompressExQuery(const ICDECOMPRESSEX* x) const {
        if (!x || !x->lpbiSrc) return ICERR_BADPARAM;
        if (x->lpbiDst && !whole(*x)) return ICERR_BADFORMAT;
        return decompressQuery(reinterpret_cast<const BITMAPINFO*>(x->lpbiSrc), reinterpret_cast<const BITMAPINFO*>(x->lpbiDst));
    }
    LRESULT decompressExBegin(const ICDECOMPRESSEX* x) {
        if (!x || !whole(*x)) return ICERR_BADFORMAT;
        return decompressBegin(reinterpret_cast<const BITMAPINFO*>(x->lpbiSrc), reinterpret_cast<const BITMAPINFO*>(x->lpbiDst));
    }
    LRESULT decompressEx(const ICDECOMPRESSEX* x) {
        if (!x || !whole(*x)) return ICERR_BADPARAM;
        return decompress(x->dwFlags, x->lpbiSrc, x->lpSrc, x->lpbiDst, x->lpDst);
    }

private:
    zmbv::Encoder encoder_;
    BITMAPINFOHEADER input_{};
    bool compressing_ = false;
    LONG keyFrameRate_ = 0;  // from ICM_COMPRESS_FRAMES_INFO; 0: key frames only when asked
    LONG sinceKeyFrame_ = 0;

    zmbv::Decoder decoder_;
    BITMAPINFOHEADER output_{};
    bool decompressing_ = false;
};

LRESULT getInfo(ICINFO* info, LPARAM size) {
    if (!info || size < static_cast<LPARAM>(sizeof(ICINFO))) return 0;
    *info = ICINFO{};
    info->dwSize = sizeof(ICINFO);
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = zmbv::kFourCC;
    // Temporal, and keeps the frame before itself both ways: callers need not hand it in.
    info->dwFlags = VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC | VIDCF_FASTTEMPORALD;
    info->dwVersion = 0x00010000;
    info->dwVersionICM = ICVERSION;
    std::wcsncpy(info->szName, kShortName, std::size(info->szName) - 1);
    std::wcsncpy(info->szDescription, kDescription, std::size(info->szDescription) - 1);
    return sizeof(ICINFO);
}

LRESULT answer(Codec& codec, UINT message, LPARAM p1, LPARAM p2) {
    const auto* in = reinterpret_cast<const BITMAPINFO*>(p1);
    switch (message) {
    case ICM_GETINFO: return getInfo(reinterpret_cast<ICINFO*>(p1), p2);
    case ICM_GETDEFAULTKEYFRAMERATE:
        if (!p1) return ICERR_BADPARAM;
        *reinterpret_cast<DWORD*>(p1) = kDefaultKeyFrameRate;
        return ICERR_OK;
    case ICM_GETDEFAULTQUALITY:
    case ICM_GETQUALITY:
        if (!p1) return ICERR_BADPARAM;
        *reinterpret_cast<DWORD*>(p1) = ICQUALITY_HIGH;  // lossless whatever is asked
        return ICERR_OK;
    case ICM_SETQUALITY: return ICERR_OK;
    // No settings: the state is empty, and setting one changes nothing.
    case ICM_GETSTATE: return 0;
    case ICM_SETSTATE: return 0;
    case ICM_CONFIGURE:
    case ICM_ABOUT: return ICERR_UNSUPPORTED;

    case ICM_COMPRESS_QUERY: return codec.compressQuery(in, reinterpret_cast<const BITMAPINFO*>(p2));
    case ICM_COMPRESS_GET_FORMAT: return codec.compressGetFormat(in, reinterpret_cast<BITMAPINFO*>(p2));
    case ICM_COMPRESS_GET_SIZE: return codec.compressGetSize(in);
    case ICM_COMPRESS_BEGIN: return codec.compressBegin(in, reinterpret_cast<const BITMAPINFO*>(p2));
    case ICM_COMPRESS:
        return p1 ? codec.compress(*reinterpret_cast<const ICCOMPRESS*>(p1)) : ICERR_BADPARAM;
    case ICM_COMPRESS_END: return codec.compressEnd();
    case ICM_COMPRESS_FRAMES_INFO: return codec.framesInfo(reinterpret_cast<const ICCOMPRESSFRAMES*>(p1));

    case ICM_DECOMPRESS_QUERY: return codec.decompressQuery(in, reinterpret_cast<const BITMAPINFO*>(p2));
    case ICM_DECOMPRESS_GET_FORMAT: return codec.decompressGetFormat(in, reinterpret_cast<BITMAPINFO*>(p2));
    case ICM_DECOMPRESS_BEGIN: return codec.decompressBegin(in, reinterpret_cast<const BITMAPINFO*>(p2));
    case ICM_DECOMPRESS: {
        if (!p1) return ICERR_BADPARAM;
        const auto& d = *reinterpret_cast<const ICDECOMPRESS*>(p1);
        return codec.decompress(d.dwFlags, d.lpbiInput, d.lpInput, d.lpbiOutput, d.lpOutput);
    }
    case ICM_DECOMPRESS_END: return codec.decompressEnd();
    case ICM_DECOMPRESSEX_QUERY: return codec.decompressExQuery(reinterpret_cast<const ICDECOMPRESSEX*>(p1));
    case ICM_DECOMPRESSEX_BEGIN: return codec.decompressExBegin(reinterpret_cast<const ICDECOMPRESSEX*>(p1));
    case ICM_DECOMPRESSEX: return codec.decompressEx(reinterpret_cast<const ICDECOMPRESSEX*>(p1));
    case ICM_DECOMPRESSEX_END: return codec.decompressEnd();
    default: return ICERR_UNSUPPORTED;
    }
}

}  // namespace

extern "C" LRESULT WINAPI DriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM p1, LPARAM p2) {
    switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_INSTALL:
    case DRV_REMOVE: return DRV_OK;
    case DRV_OPEN: {
        auto* open = reinterpret_cast<ICOPEN*>(p2);
        if (open && open->fccType != 0 && open->fccType != ICTYPE_VIDEO) return 0;
        auto* codec = new (std::nothrow) Codec();
        if (open) open->dwError = codec ? ICERR_OK : ICERR_MEMORY;
        return reinterpret_cast<LRESULT>(codec);
    }
    case DRV_CLOSE:
        delete reinterpret_cast<Codec*>(driverId);
        return DRV_OK;
    case DRV_QUERYCONFIGURE: return 0;  // nothing to configure
    case DRV_CONFIGURE: return DRVCNF_OK;
    default: break;
    }
    if (message < DRV_USER) return DefDriverProc(driverId, driver, message, p1, p2);
    auto* codec = reinterpret_cast<Codec*>(driverId);
    if (!codec) return ICERR_BADHANDLE;
    try {
        return answer(*codec, message, p1, p2);
    } catch (const std::bad_alloc&) {
        return ICERR_MEMORY;
    } catch (...) {
        return ICERR_INTERNAL;
    }
}
