// Driving the chosen compressor frame by frame. The compression is begun and each frame
// compressed with the compression manager's own calls (ICCompressBegin, ICCompress) rather than
// its sequence helpers: Wine's ICSeqCompressFrameStart keeps only the first entry of an 8-bit
// format's colour table, and its ICSeqCompressFrame reports no frame as a key frame.
#include "encode/compressor_win.h"

#include "capture/bmp_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace snapmoth {
namespace {

constexpr DWORD kHandlerDib = mmioFOURCC('D', 'I', 'B', ' ');
constexpr std::size_t kColourTableBytes = RecordingPalette::kEntries * 4;
// No compressor's format is larger; a size beyond it is an error code read as a size.
constexpr LRESULT kLargestFormat = 64 * 1024;
// Room for a compressed frame when the compressor cannot say how large one gets.
constexpr std::size_t kLeastFrameRoom = 8192;

BmpLayout layoutOf(const BITMAPINFOHEADER& header) {
    return BmpLayoutFor(header.biWidth, header.biHeight, header.biBitCount);
}

// The information header of the frames with fewer bits a pixel: same size, same resolution.
std::vector<std::uint8_t> reducedFormat(const BITMAPINFOHEADER& frames, WORD bits,
                                        std::span<const std::uint8_t> colourTable = {}) {
    std::vector<std::uint8_t> format(sizeof(BITMAPINFOHEADER) + colourTable.size());
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = frames.biWidth;
    header.biHeight = frames.biHeight;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = BI_RGB;
    header.biSizeImage = layoutOf(header).pixelBytes;
    header.biXPelsPerMeter = frames.biXPelsPerMeter;
    header.biYPelsPerMeter = frames.biYPelsPerMeter;
    header.biClrUsed = static_cast<DWORD>(colourTable.size() / 4);
    std::memcpy(format.data(), &header, sizeof header);
    std::copy(colourTable.begin(), colourTable.end(), format.begin() + sizeof header);
    return format;
}

}  // namespace

bool VideoCompressor::choosesFullFrames(const AVICOMPRESSOPTIONS& options) {
    return options.fccHandler == 0 || options.fccHandler == kHandlerDib;
}

std::optional<VideoCompressor> VideoCompressor::open(const AVICOMPRESSOPTIONS& options, DWORD rate, DWORD scale) {
    if (choosesFullFrames(options)) return std::nullopt;
    UniqueCompressor compressor(ICOpen(ICTYPE_VIDEO, options.fccHandler, ICMODE_COMPRESS));
    if (!compressor) return std::nullopt;
    if (options.lpParms && options.cbParms > 0) ICSetState(compressor.get(), options.lpParms, options.cbParms);
    return VideoCompressor(std::move(compressor), options, rate, scale);
}

VideoCompressor::VideoCompressor(UniqueCompressor compressor, const AVICOMPRESSOPTIONS& options, DWORD rate,
                                 DWORD scale)
    : compressor_(std::move(compressor)) {
    quality_ = options.dwQuality;
    if (quality_ == static_cast<DWORD>(ICQUALITY_DEFAULT)) {
        DWORD own = 0;
        const bool answered =
            ICSendMessage(compressor_.get(), ICM_GETDEFAULTQUALITY, reinterpret_cast<DWORD_PTR>(&own), sizeof own) ==
            ICERR_OK;
        quality_ = answered && own <= ICQUALITY_HIGH ? own : ICQUALITY_HIGH;
    }
    if (options.dwFlags & AVICOMPRESSF_KEYFRAMES) keyFrameEvery_ = static_cast<LONG>(options.dwKeyFrameEvery);
    if ((options.dwFlags & AVICOMPRESSF_DATARATE) && rate != 0)
        frameBytes_ = static_cast<DWORD>(std::uint64_t{options.dwBytesPerSecond} * std::max<DWORD>(scale, 1) / rate);
    ICINFO info{};
    info.dwSize = sizeof info;
    if (ICGetInfo(compressor_.get(), &info, sizeof info) != 0)
        wantsPrevious_ = (info.dwFlags & VIDCF_TEMPORAL) && !(info.dwFlags & VIDCF_FASTTEMPORALC);
}

bool VideoCompressor::takes(const std::vector<std::uint8_t>& format) const {
    return ICCompressQuery(compressor_.get(), format.data(), nullptr) == ICERR_OK;
}

bool VideoCompressor::start(std::span<const std::uint8_t> frameFormat, std::span<const std::uint8_t> firstFrame) {
    if (sequence_ || frameFormat.size() < sizeof(BITMAPINFOHEADER)) return false;
    frameFormat_.assign(frameFormat.begin(), frameFormat.end());
    const BITMAPINFOHEADER& frames = *header(frameFormat_);
    const bool reducible = frames.biBitCount == 24 && frames.biCompression == BI_RGB && layoutOf(frames).pixelBytes != 0;

    input_ = CompressorInput::Own;
    inputFormat_ = frameFormat_;
    bool taken = takes(inputFormat_);
    if (!taken && reducible) {
        input_ = CompressorInput::Rgb555;
        inputFormat_ = reducedFormat(frames, 16);
        taken = takes(inputFormat_);
    }
    if (!taken && reducible) {
        // Made only now: a compressor that takes one of the formats before needs no palette.
        palette_.emplace(firstFrame, frames.biWidth, frames.biHeight);
        input_ = CompressorInput::Palette8;
        inputFormat_ = reducedFormat(frames, 8, palette_->colourTable());
        taken = takes(inputFormat_);
    }
    if (!taken) return false;

    const auto* in = reinterpret_cast<const BITMAPINFO*>(inputFormat_.data());
    const LRESULT outputSize = ICCompressGetFormat(compressor_.get(), in, nullptr);
    if (outputSize < static_cast<LRESULT>(sizeof(BITMAPINFOHEADER)) || outputSize > kLargestFormat) return false;
    outputFormat_.assign(static_cast<std::size_t>(outputSize), 0);
    if (ICCompressGetFormat(compressor_.get(), in, outputFormat_.data()) != ICERR_OK) return false;
    auto* out = reinterpret_cast<BITMAPINFO*>(outputFormat_.data());

    const auto largest = static_cast<LRESULT>(ICCompressGetSize(compressor_.get(), in, out));
    compressed_.assign(std::max({static_cast<std::size_t>(std::max<LRESULT>(largest, 0)),
                                 static_cast<std::size_t>(out->bmiHeader.biSizeImage),
                                 static_cast<std::size_t>(in->bmiHeader.biSizeImage), kLeastFrameRoom}),
                       0);
    if (ICCompressBegin(compressor_.get(), in, out) != ICERR_OK) return false;
    sequence_ = Sequence(compressor_.get());
    workingOutputFormat_ = outputFormat_;
    if (input_ != CompressorInput::Own || wantsPrevious_) {
        current_.assign(layoutOf(in->bmiHeader).pixelBytes, 0);
        previous_.assign(current_.size(), 0);
    }
    return true;
}

std::optional<VideoCompressor::Frame> VideoCompressor::compress(std::span<const std::uint8_t> frame) {
    if (!sequence_) return std::nullopt;
    const BITMAPINFOHEADER& frames = *header(frameFormat_);
    const BmpLayout own = layoutOf(frames);
    if (own.pixelBytes == 0 || frame.size() < own.pixelBytes) return std::nullopt;

    const void* bits = frame.data();
    switch (input_) {
    case CompressorInput::Own:
        // A compressor that compares with the previous frame is handed a copy of it.
        if (wantsPrevious_) std::copy_n(frame.begin(), current_.size(), current_.begin());
        break;
    case CompressorInput::Rgb555:
        if (!ReduceTo555(frame.first(own.pixelBytes), frames.biWidth, frames.biHeight, current_)) return std::nullopt;
        bits = current_.data();
        break;
    case CompressorInput::Palette8:
        if (!palette_->reduce(frame.first(own.pixelBytes), frames.biWidth, frames.biHeight, current_))
            return std::nullopt;
        bits = current_.data();
        break;
    }

    const bool askKey = frameNumber_ == 0 || (keyFrameEvery_ > 0 && frameNumber_ % keyFrameEvery_ == 0);
    std::copy(outputFormat_.begin(), outputFormat_.end(), workingOutputFormat_.begin());
    auto* out = reinterpret_cast<BITMAPINFOHEADER*>(workingOutputFormat_.data());
    auto* in = reinterpret_cast<BITMAPINFOHEADER*>(inputFormat_.data());
    const bool withPrevious = wantsPrevious_ && hasPrevious_;
    DWORD chunkId = 0, flags = 0;
    const DWORD result = ICCompress(compressor_.get(), askKey ? ICCOMPRESS_KEYFRAME : 0, out, compressed_.data(), in,
                                    const_cast<void*>(bits), &chunkId, &flags, frameNumber_, frameBytes_, quality_,
                                    withPrevious ? in : nullptr, withPrevious ? previous_.data() : nullptr);
    if (result != ICERR_OK || out->biSizeImage > compressed_.size()) return std::nullopt;
    ++frameNumber_;
    if (!current_.empty()) {
        std::swap(current_, previous_);
        hasPrevious_ = true;
    }
    return Frame{std::span<const std::uint8_t>(compressed_.data(), out->biSizeImage), (flags & AVIIF_KEYFRAME) != 0};
}

}  // namespace snapmoth
