// Fewer bits a pixel, for compressors that do not take the frames' own 24: 16-bit RGB555 rows, or
// 8-bit rows whose colour table is made once, from the first frame, for the whole recording.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace snapmoth {

// Frames are the pixel rows of a BMP file: each row padded to a multiple of 4 bytes, bottom-up for
// a positive height, top-down for a negative one. A reduction keeps the width, the height and the
// order of the rows; only each pixel's bytes change, and the padding it writes is zero.

// The 5-bit level whose value as decoders show it, (level << 3 | level >> 2), is nearest to an
// 8-bit value (the lower level on a tie). Values that are such a level's come back exactly.
std::uint8_t FiveBitLevel(std::uint8_t value);

// 24-bit rows (blue, green, red) into 16-bit rows (a 0 bit, then red, green and blue in 5 bits
// each, little-endian), each channel to its FiveBitLevel. False, and nothing written, when either
// span is not exactly the size those rows take.
bool ReduceTo555(std::span<const std::uint8_t> rows24, std::int32_t width, std::int32_t height,
                 std::span<std::uint8_t> rows16);

// The 256 colours of an 8-bit recording, and the lookup from a 24-bit colour to its entry.
//
// Made from the first frame: a screen often shows 256 colours or fewer, and then every one of
// them has its own entry, so frames in those colours come through unchanged; the entries left
// over spread over all colours (a cube as large as fits, then greys) for colours that come later.
// A first frame of more colours keeps its most frequent ones exactly (at most kMostKeptColours,
// each covering at least 1 pixel in kKeptShare), gives its other pixels entries made by median
// cut, and keeps a 3x3x3 cube for what comes later.
//
// A colour with its own entry (a colour of the first frame or of the spread) maps to it; any other
// maps to the entry nearest (in RGB distance) to
// the centre of its cell of 8x8x8 colours, found the first time a colour of that cell comes and
// then kept, which is why the lookups are not const. One object serves one encoding thread.
class RecordingPalette {
public:
    static constexpr std::size_t kEntries = 256;
    static constexpr std::size_t kMostKeptColours = 128;
    static constexpr std::uint32_t kKeptShare = 5000;

    // A frame that is not exactly the size of those rows counts as one of no colours: the table is
    // then the spread alone.
    RecordingPalette(std::span<const std::uint8_t> firstRows24, std::int32_t width, std::int32_t height);

    // 256 entries of blue, green, red and a zero byte, as a DIB's colour table holds them.
    std::span<const std::uint8_t, kEntries * 4> colourTable() const { return table_; }
    // How many entries are colours of the first frame itself; they come first.
    std::size_t frameColours() const { return frameColours_; }

    std::uint8_t indexOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red);
    // 24-bit rows into 8-bit rows of indices into the table. False, and nothing written, when
    // either span is not exactly the size those rows take.
    bool reduce(std::span<const std::uint8_t> rows24, std::int32_t width, std::int32_t height,
                std::span<std::uint8_t> rows8);

private:
    static constexpr std::size_t kExactSlots = 1024;  // a hash of the entries, at most a quarter full
    // A cell holds the entry nearest its centre in its low byte, once that is known.
    static constexpr std::uint16_t kNearestUnknown = 0x8000;
    static constexpr std::uint16_t kHoldsAnEntry = 0x0100;  // only then can a colour of it be exact

    void add(std::uint32_t colour, bool exact = true);
    bool has(std::uint32_t colour) const;
    void completeWithSpread();
    std::uint8_t nearestToCell(std::uint32_t cell) const;
    std::uint8_t lookup(std::uint32_t colour);

    std::array<std::uint8_t, kEntries * 4> table_{};
    std::size_t size_ = 0;
    std::size_t frameColours_ = 0;
    std::array<std::uint32_t, kExactSlots> exactKeys_{};  // colour | kUsed, 0 for an empty slot
    std::array<std::uint8_t, kExactSlots> exactIndices_{};
    std::vector<std::uint16_t> cells_;                     // 32768 of them
};

}  // namespace snapmoth
