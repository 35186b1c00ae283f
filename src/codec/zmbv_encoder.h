// The ZMBV encoder: key frames deflated whole, delta frames as one motion vector a block and the
// XOR of each block that the moved block does not match, all in one zlib stream from a key frame
// to the next. Made for screens: most blocks stay, some move together (a scrolled text, a dragged
// window), few change.
#pragma once

#include "codec/zmbv_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace snapmoth::zmbv {

// A picture as the caller holds it.
struct SourceRows {
    const std::uint8_t* top = nullptr;  // the picture's top row
    std::ptrdiff_t stride = 0;          // from one row to the one below it; negative for bottom-up rows
    int bitsPerPixel = 0;               // 8, 16 (as the stream's format), 24 or 32
};

// The deflate levels. On desktop frames at 1920 x 1080 (bench/zmbv_core_bench), 6 makes the
// stream a fifth smaller than 4 for a few milliseconds more a frame; 9 saves another tenth of
// the key frames' bytes but takes three times as long over each of them.
struct EncoderLevels {
    int keyFrame = 6;
    int deltaFrame = 6;
};

class Encoder {
public:
    explicit Encoder(EncoderLevels levels = {});
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Whether pictures of these bits a pixel can be stored in the format: 24 and 32 as Bgrx32,
    // 16 as either 16-bit format, 8 as Palette8.
    static bool Takes(int bitsPerPixel, PixelFormat format);

    // Starts a sequence of pictures of this size; palette (256 RGB triplets) for Palette8. The
    // next frame is a key frame. False for a size or format the stream cannot carry.
    bool begin(int width, int height, PixelFormat format, std::span<const std::uint8_t> palette = {});
    // The most bytes a frame of this sequence can take; LargestFrame for any sequence.
    std::size_t largestFrame() const { return largestFrame_; }
    static std::size_t LargestFrame(int width, int height, PixelFormat format);

    // Encodes the next picture into out: a key frame when asked, for the first picture, and after
    // a failed one. Returns the frame's size; 0 when the picture is not of the begun kind or out
    // cannot hold the frame (the next one is a key frame then).
    std::size_t encode(const SourceRows& picture, bool keyFrame, std::span<std::uint8_t> out);
    bool lastWasKeyFrame() const { return lastKey_; }

private:
    struct Vector {
        std::int8_t dx = 0, dy = 0;
        bool operator==(const Vector&) const = default;
    };
    struct Stream;

    bool takePicture(const SourceRows& picture);
    std::size_t keyPayload();
    std::size_t deltaPayload();
    Vector chooseVector(int column, int row, int x, int y, int w, int h, bool& xored);
    bool fits(int x, int y, int w, int h, Vector v) const;
    bool matches(int x, int y, int w, int h, Vector v) const;
    std::size_t cost(int x, int y, int w, int h, Vector v, std::size_t enough) const;
    bool search(int x, int y, int w, int h, Vector& found) const;
    void remember(Vector v);

    EncoderLevels levels_;
    std::unique_ptr<Stream> stream_;
    BlockGrid grid_;
    PixelFormat format_ = PixelFormat::Bgrx32;
    int pixelBytes_ = 4;
    std::size_t rowBytes_ = 0;
    std::array<std::uint8_t, kPaletteBytes> palette_{};
    std::vector<std::uint8_t> current_, previous_;
    std::vector<Vector> vectors_, lastVectors_;
    std::array<Vector, 4> recent_{};  // vectors found by searching, the latest first
    int searchesLeft_ = 0;
    std::vector<std::uint8_t> payload_;
    std::size_t largestFrame_ = 0;
    bool begun_ = false;
    bool needKey_ = true;
    bool lastKey_ = false;
};

}  // namespace snapmoth::zmbv
