// The compressor the user picks in the platform's compression dialog, driven through the video
// compression manager one frame at a time, and fed the frames in a format it takes: their own, or
// the same frames with fewer bits a pixel (many compressors take no 24-bit frames).
#pragma once

#include "app/handles_win.h"
#include "encode/frame_reduction.h"

#include <windows.h>
#include <vfw.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace snapmoth {

namespace detail {
inline void closeCompressor(HIC compressor) { ICClose(compressor); }
}  // namespace detail
using UniqueCompressor = Unique<HIC, detail::closeCompressor>;

// How the frames reach the compressor.
enum class CompressorInput {
    Own,       // as they are
    Rgb555,    // 24-bit frames reduced to 16 bits (ReduceTo555)
    Palette8,  // 24-bit frames reduced to 8 bits with the recording's palette (RecordingPalette)
};

class VideoCompressor {
public:
    // "Full Frames (Uncompressed)": the frames are written as they are, and no compressor is opened.
    static bool choosesFullFrames(const AVICOMPRESSOPTIONS& options);

    // Opens the compressor the options name (fccHandler) and hands it their state (lpParms).
    // Their quality (ICQUALITY_DEFAULT: the compressor's own), key frames (dwKeyFrameEvery with
    // AVICOMPRESSF_KEYFRAMES; without, only the first frame is asked to be one) and data rate
    // (dwBytesPerSecond with AVICOMPRESSF_DATARATE, at rate / scale frames a second) apply to every
    // frame. Nothing when the options choose full frames or the compressor cannot be opened.
    static std::optional<VideoCompressor> open(const AVICOMPRESSOPTIONS& options, DWORD rate, DWORD scale);

    // Chooses the compressor's input before the first frame: the frames' own format when the
    // compressor takes it (ICCompressQuery); for 24-bit frames, else the same frames in RGB555,
    // else in 8 bits with a palette made from firstFrame. The first format taken serves every
    // frame; then the compression begins. False when none is taken or the compression cannot
    // begin; the object then has nothing left to do but close.
    //
    // frameFormat is the frames' information header (and colour table); firstFrame their rows.
    bool start(std::span<const std::uint8_t> frameFormat, std::span<const std::uint8_t> firstFrame);

    // After a successful start: how the frames reach the compressor, the format it receives
    // (information header and colour table), and the stream's format as the compressor gives it.
    CompressorInput input() const { return input_; }
    std::span<const std::uint8_t> inputFormat() const { return inputFormat_; }
    std::span<const std::uint8_t> outputFormat() const { return outputFormat_; }

    struct Frame {
        std::span<const std::uint8_t> bytes;  // valid until the next compress()
        bool keyFrame;
    };
    // Compresses the next frame, given as rows of the frames' own format (reduced here when the
    // compressor takes a reduced format). Nothing when the frame is not of that size or the
    // compressor fails.
    std::optional<Frame> compress(std::span<const std::uint8_t> frame);

private:
    // A compression begun with ICCompressBegin, ended with ICCompressEnd.
    class Sequence {
    public:
        Sequence() = default;
        explicit Sequence(HIC compressor) : compressor_(compressor) {}
        ~Sequence() {
            if (compressor_) ICCompressEnd(compressor_);
        }
        Sequence(Sequence&& other) noexcept : compressor_(std::exchange(other.compressor_, nullptr)) {}
        Sequence& operator=(Sequence&& other) noexcept {
            if (this != &other) {
                Sequence old(std::move(*this));
                compressor_ = std::exchange(other.compressor_, nullptr);
            }
            return *this;
        }
        explicit operator bool() const { return compressor_ != nullptr; }

    private:
        HIC compressor_ = nullptr;
    };

    VideoCompressor(UniqueCompressor compressor, const AVICOMPRESSOPTIONS& options, DWORD rate, DWORD scale);
    bool takes(const std::vector<std::uint8_t>& format) const;
    const BITMAPINFOHEADER* header(const std::vector<std::uint8_t>& format) const {
        return reinterpret_cast<const BITMAPINFOHEADER*>(format.data());
    }

    UniqueCompressor compressor_;
    Sequence sequence_;  // after the compressor: ended before it closes
    DWORD quality_ = ICQUALITY_HIGH;
    LONG keyFrameEvery_ = 0;
    DWORD frameBytes_ = 0;      // the data rate's share of one frame; 0 for none
    bool wantsPrevious_ = false;  // a temporal compressor that needs the previous frame handed in

    CompressorInput input_ = CompressorInput::Own;
    std::vector<std::uint8_t> frameFormat_;
    std::vector<std::uint8_t> inputFormat_;
    std::vector<std::uint8_t> outputFormat_;
    std::vector<std::uint8_t> workingOutputFormat_;  // handed to each call, which sets its size
    std::optional<RecordingPalette> palette_;
    std::vector<std::uint8_t> current_, previous_;  // input rows: this frame's and the last one's
    bool hasPrevious_ = false;
    std::vector<std::uint8_t> compressed_;
    LONG frameNumber_ = 0;
};

}  // namespace snapmoth
