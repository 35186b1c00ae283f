// How the program's AVI files are laid out, shared by writing them and reading them back.
//
// What the readers do with a file cut off, and so what every write keeps true:
//  - An AVI 1.0 reader (the platform's library) sees the first RIFF only. It looks for idx1 among
//    the top-level chunks after the movi list, within the RIFF's size; with AVIF_HASINDEX set and
//    no idx1 there it finds no frames, with the flag clear it walks the movi list's chunks within
//    that list's size, and any chunk there that is not a frame makes the file unreadable. It
//    takes the stream length from strh, raised to the frames it found.
//  - OpenDML readers look for idx1 from the movi list's end to the end of the file, follow the
//    super index to the ix00 chunks, or read the chunks in order.
// So: the movi list and the counts in the headers only ever cover complete frames; AVIF_HASINDEX
// is set only while the first RIFF's size reaches a complete idx1 right after the movi list; a
// frame's chunk header is written after its bytes, over zeros or JUNK, so that a frame cut short
// is never taken for a whole one; and an index becomes JUNK before frames are written over it.
#pragma once

#include "avi/avi_writer.h"

#include "app/little_endian.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace snapmoth {
namespace avi_layout {

inline constexpr std::uint32_t kDmlhBytes = 248;  // dwTotalFrames and 61 reserved DWORDs
inline constexpr std::uint32_t kOdmlBytes = 12 + 8 + kDmlhBytes;  // the odml list (or its JUNK) whole
inline constexpr std::uint32_t kSuperIndexEntry = 16;
inline constexpr std::uint32_t kSuperIndexHead = 24;     // indx fields before its entries
inline constexpr std::uint32_t kStandardIndexHead = 24;  // ix00 fields before its entries
inline constexpr std::uint32_t kStandardIndexEntry = 8;
inline constexpr std::uint32_t kLegacyIndexEntry = 16;
inline constexpr std::uint32_t kChunkHead = 8;
inline constexpr std::uint32_t kListHead = 12;
inline constexpr std::uint32_t kPartHead = 24;  // RIFF AVIX with its LIST movi head

inline constexpr std::uint32_t kAvifHasIndex = 0x10;
inline constexpr std::uint32_t kAviIfKeyFrame = 0x10;
inline constexpr std::uint8_t kIndexOfIndexes = 0x00;
inline constexpr std::uint8_t kIndexOfChunks = 0x01;
inline constexpr std::uint32_t kDeltaFrameBit = 0x80000000u;  // in an ix00 entry's size
inline constexpr std::uint32_t kMaxFrameBytes = 0x7FFFFFFFu;   // the size must leave that bit free

inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiBitfields = 3;
inline constexpr std::size_t kBitmapInfoHeaderBytes = 40;
inline constexpr std::size_t kMaxFormatBytes = 1u << 20;

// A RIFF size field holds the part less its 8-byte head; parts stay even and below 4 GiB.
inline constexpr std::uint64_t kMaxPartBytes = 0xFFFFFFFEull;
inline constexpr std::uint32_t kMaxSuperIndexEntries = 1u << 24;

// A flush rewrites the part's index only when the index is at most this share of the frame
// bytes written since it last was, so that indexes cost a bounded share of the file however
// small the frames; the headers, which say where the frames are, are brought up to date always.
inline constexpr std::uint64_t kIndexShare = 64;

// In the reserved bytes of dmlh while the file is being written: JUNK to every reader while the
// file has one part, ignored by every reader afterwards.
inline constexpr std::size_t kUnfinishedMarkAt = 4;  // after dwTotalFrames
inline constexpr std::array<std::uint8_t, 16> kUnfinishedMark = {'S', 'n', 'a', 'p', 'm', 'o', 't', 'h',
                                                           ' ', 'w', 'r', 'i', 't', 'i', 'n', 'g'};

// Where the header's fields lie: RIFF, LIST hdrl, avih, LIST strl, strh, then strf.
inline constexpr std::size_t kHdrlAt = 12;
inline constexpr std::size_t kAvihAt = 24;
inline constexpr std::size_t kStrlAt = 88;
inline constexpr std::size_t kStrhAt = 100;
inline constexpr std::size_t kStrfAt = 164;

inline constexpr std::array<std::uint8_t, 1> kPad{};
inline constexpr std::array<std::uint8_t, 64 * 1024> kZeros{};

inline constexpr std::uint32_t Code(const char (&c)[5]) { return MakeFourCC(c[0], c[1], c[2], c[3]); }

// Appends little-endian fields to a byte vector.
class Appender {
public:
    explicit Appender(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) {
        bytes_.resize(bytes_.size() + 2);
        le::put16(bytes_.data() + bytes_.size() - 2, v);
    }
    void u32(std::uint32_t v) {
        bytes_.resize(bytes_.size() + 4);
        le::put32(bytes_.data() + bytes_.size() - 4, v);
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void fourcc(const char* code) { u32(MakeFourCC(code[0], code[1], code[2], code[3])); }
    void bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    std::size_t size() const { return bytes_.size(); }
    void patch32(std::size_t at, std::uint32_t v) { le::put32(bytes_.data() + at, v); }
    // Starts a chunk (or a list, with its type) whose size is filled in by end().
    std::size_t begin(const char* id) {
        fourcc(id);
        const std::size_t at = size();
        u32(0);
        return at;
    }
    // The size field counts the contents only; a pad byte then keeps the next chunk even.
    void end(std::size_t sizeField) {
        patch32(sizeField, static_cast<std::uint32_t>(size() - sizeField - 4));
        if (size() % 2 != 0) u8(0);
    }

private:
    std::vector<std::uint8_t>& bytes_;
};

inline std::array<std::uint8_t, 4> le32(std::uint32_t v) {
    std::array<std::uint8_t, 4> bytes;
    le::put32(bytes.data(), v);
    return bytes;
}

inline std::uint32_t readLe32(std::span<const std::uint8_t> b, std::size_t at) { return le::u32(b.subspan(at, 4).data()); }

inline std::uint32_t saturate32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

inline std::uint32_t chunkIdFor(std::span<const std::uint8_t> format) {
    // Uncompressed bitmaps are "db" chunks, anything a compressor made is "dc".
    const std::uint32_t compression = readLe32(format, 16);
    const bool plain = compression == kBiRgb || compression == kBiBitfields;
    return MakeFourCC('0', '0', 'd', plain ? 'b' : 'c');
}

}  // namespace avi_layout

// A file read back: its stream, and every part with the frames it holds and the indexes found
// after them.
struct AviWriter::Recovered {
    struct PartFound {
        Part part;
        std::vector<FrameEntry> frames;
        std::uint64_t framesEnd = 0;
        std::optional<SuperIndexEntry> standardIndex;  // an ix00 agreeing with every frame
        bool legacyIndex = false;                      // an idx1 agreeing with every frame
        std::uint64_t end = 0;                         // after its last chunk
        std::uint32_t riffSize = 0, moviSize = 0;      // as its headers give them
    };
    AviExisting found;
    std::uint32_t superIndexEntries = 0;
    std::vector<PartFound> parts;
};

}  // namespace snapmoth
