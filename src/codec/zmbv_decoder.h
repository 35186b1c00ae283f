// The ZMBV decoder, for any stream, from any file: every length, size and vector is checked
// against the buffers, and a frame that does not hold up is refused without reading or writing
// outside them.
#pragma once

#include "codec/zmbv_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace snapmoth::zmbv {

class Decoder {
public:
    enum class Result {
        Decoded,      // the picture is this frame's
        Malformed,    // the frame does not hold up; deltas are refused until the next key frame
        NoKeyFrame,   // a delta frame with no picture to apply it to
    };

    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The picture size, as the container gives it. False for one the stream cannot carry.
    bool begin(int width, int height);

    // Decodes the next frame. An empty frame (a dropped one) leaves the picture as it is.
    Result decode(std::span<const std::uint8_t> frame);

    // The picture of the last frame decoded, valid once a key frame was: top-down rows of
    // width * BytesPerPixel(format()) bytes.
    bool hasPicture() const { return hasPicture_; }
    PixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::span<const std::uint8_t> picture() const { return current_; }
    const std::array<std::uint8_t, kPaletteBytes>& palette() const { return palette_; }

    // The picture as blue, green, red (and a zero byte for 32 bits) rows, from top, stride apart
    // (negative for bottom-up rows). False before the first key frame or for other bits.
    bool writeBgr(std::uint8_t* top, std::ptrdiff_t stride, int bitsPerPixel) const;

private:
    struct Stream;

    std::span<const std::uint8_t> payload(std::span<const std::uint8_t> data, std::size_t largest, bool& ok);
    Result decodeKey(std::span<const std::uint8_t> frame);
    Result decodeDelta(std::span<const std::uint8_t> frame);
    void copyBlock(int x, int y, int w, int h, int dx, int dy);

    std::unique_ptr<Stream> stream_;
    int width_ = 0, height_ = 0;
    PixelFormat format_ = PixelFormat::Bgrx32;
    std::size_t pixelBytes_ = 4;
    std::size_t rowBytes_ = 0;
    BlockGrid grid_;
    std::uint8_t compression_ = kDeflated;
    std::array<std::uint8_t, kPaletteBytes> palette_{};
    std::vector<std::uint8_t> current_, previous_, inflated_;
    bool hasPicture_ = false;
    bool broken_ = true;  // no key frame yet, or a frame since that did not hold up
};

}  // namespace snapmoth::zmbv
