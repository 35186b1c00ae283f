// The ZMBV bitstream ("Zip Motion Blocks Video"): the constants of its frame header and the
// shapes its frames take. Shared by the encoder, the decoder and the Video for Windows driver.
#pragma once

#include <cstddef>
#include <cstdint>

namespace snapmoth::zmbv {

inline constexpr std::uint32_t kFourCC = 'Z' | 'M' << 8 | 'B' << 16 | 'V' << 24;

// The first byte of every frame.
inline constexpr std::uint8_t kKeyFrameFlag = 0x01;
inline constexpr std::uint8_t kPaletteChangeFlag = 0x02;

// A key frame goes on with six bytes: version, compression, pixel format, block size.
inline constexpr std::size_t kKeyHeaderBytes = 7;
inline constexpr std::uint8_t kMajorVersion = 0;
inline constexpr std::uint8_t kMinorVersion = 1;
inline constexpr std::uint8_t kStored = 0;    // the frame's data as it is
inline constexpr std::uint8_t kDeflated = 1;  // one zlib stream from a key frame to the next

enum class PixelFormat : std::uint8_t {
    Palette8 = 4,  // indexes into 256 RGB triplets
    Rgb555 = 5,    // little-endian 16-bit words
    Rgb565 = 6,
    Bgrx32 = 8,    // blue, green, red, unused
};

inline constexpr std::size_t kPaletteBytes = 256 * 3;

// A vector component is a signed 7-bit number, stored shifted left by one: dx's low bit says
// that the block's XOR against the moved block follows.
inline constexpr int kLeastVector = -64;
inline constexpr int kMostVector = 63;

// Pictures larger than this are refused either way: a frame's bytes then stay far below 2 GiB.
inline constexpr int kLargestSide = 16384;
inline constexpr std::size_t kLargestPixels = std::size_t{8192} * 8192;

constexpr bool IsKnownFormat(std::uint8_t format) {
    return format == 4 || format == 5 || format == 6 || format == 8;
}

constexpr int BytesPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::Palette8: return 1;
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565: return 2;
    case PixelFormat::Bgrx32: return 4;
    }
    return 0;
}

constexpr bool SizeIsUsable(int width, int height) {
    return width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide &&
           static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= kLargestPixels;
}

// How a picture divides into blocks: the last column and row of blocks may be narrower.
struct BlockGrid {
    int width = 0, height = 0;            // of the picture
    int blockWidth = 0, blockHeight = 0;  // of a whole block
    int columns() const { return (width + blockWidth - 1) / blockWidth; }
    int rows() const { return (height + blockHeight - 1) / blockHeight; }
    std::size_t blocks() const { return static_cast<std::size_t>(columns()) * static_cast<std::size_t>(rows()); }
    // The vectors of a delta frame, two bytes a block, padded to a multiple of four bytes.
    std::size_t vectorBytes() const { return (blocks() * 2 + 3) & ~std::size_t{3}; }
};

}  // namespace snapmoth::zmbv
