// AVI 2.0 (OpenDML) writing: RIFF parts, the legacy index of the first part, the standard index
// of every part and the super index in the header; the order of the writes that keeps a file
// readable wherever it is cut off; reading such a file back to continue it.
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
#include "video/avi_writer.h"

#include "app/little_endian.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace snapmoth {
namespace {

constexpr std::uint32_t kDmlhBytes = 248;  // dwTotalFrames and 61 reserved DWORDs
constexpr std::uint32_t kOdmlBytes = 12 + 8 + kDmlhBytes;  // the odml list (or its JUNK) whole
constexpr std::uint32_t kSuperIndexEntry = 16;
constexpr std::uint32_t kSuperIndexHead = 24;     // indx fields before its entries
constexpr std::uint32_t kStandardIndexHead = 24;  // ix00 fields before its entries
constexpr std::uint32_t kStandardIndexEntry = 8;
constexpr std::uint32_t kLegacyIndexEntry = 16;
constexpr std::uint32_t kChunkHead = 8;
constexpr std::uint32_t kListHead = 12;
constexpr std::uint32_t kPartHead = 24;  // RIFF AVIX with its LIST movi head

constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAviIfKeyFrame = 0x10;
constexpr std::uint8_t kIndexOfIndexes = 0x00;
constexpr std::uint8_t kIndexOfChunks = 0x01;
constexpr std::uint32_t kDeltaFrameBit = 0x80000000u;  // in an ix00 entry's size
constexpr std::uint32_t kMaxFrameBytes = 0x7FFFFFFFu;   // the size must leave that bit free

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::size_t kBitmapInfoHeaderBytes = 40;
constexpr std::size_t kMaxFormatBytes = 1u << 20;

// A RIFF size field holds the part less its 8-byte head; parts stay even and below 4 GiB.
constexpr std::uint64_t kMaxPartBytes = 0xFFFFFFFEull;
constexpr std::uint32_t kMaxSuperIndexEntries = 1u << 24;

// A flush rewrites the part's index only when the index is at most this share of the frame
// bytes written since it last was, so that indexes cost a bounded share of the file however
// small the frames; the headers, which say where the frames are, are brought up to date always.
constexpr std::uint64_t kIndexShare = 64;

// In the reserved bytes of dmlh while the file is being written: JUNK to every reader while the
// file has one part, ignored by every reader afterwards.
constexpr std::size_t kUnfinishedMarkAt = 4;  // after dwTotalFrames
constexpr std::array<std::uint8_t, 16> kUnfinishedMark = {'S', 'n', 'a', 'p', 'm', 'o', 't', 'h',
                                                           ' ', 'w', 'r', 'i', 't', 'i', 'n', 'g'};

// Where the header's fields lie: RIFF, LIST hdrl, avih, LIST strl, strh, then strf.
constexpr std::size_t kHdrlAt = 12;
constexpr std::size_t kAvihAt = 24;
constexpr std::size_t kStrlAt = 88;
constexpr std::size_t kStrhAt = 100;
constexpr std::size_t kStrfAt = 164;

constexpr std::array<std::uint8_t, 1> kPad{};
constexpr std::array<std::uint8_t, 64 * 1024> kZeros{};

constexpr std::uint32_t Code(const char (&c)[5]) { return MakeFourCC(c[0], c[1], c[2], c[3]); }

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

std::array<std::uint8_t, 4> le32(std::uint32_t v) {
    std::array<std::uint8_t, 4> bytes;
    le::put32(bytes.data(), v);
    return bytes;
}

std::uint32_t readLe32(std::span<const std::uint8_t> b, std::size_t at) { return le::u32(b.subspan(at, 4).data()); }

std::uint32_t saturate32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t chunkIdFor(std::span<const std::uint8_t> format) {
    // Uncompressed bitmaps are "db" chunks, anything a compressor made is "dc".
    const std::uint32_t compression = readLe32(format, 16);
    const bool plain = compression == kBiRgb || compression == kBiBitfields;
    return MakeFourCC('0', '0', 'd', plain ? 'b' : 'c');
}

// Reads an existing file within its size.
class Reader {
public:
    explicit Reader(AviInput& input) : input_(input), size_(input.size()) {}
    std::uint64_t size() const { return size_; }
    bool read(std::uint64_t at, std::span<std::uint8_t> into) {
        return at <= size_ && into.size() <= size_ - at && input_.readAt(at, into);
    }
    bool read(std::uint64_t at, std::size_t n, std::vector<std::uint8_t>& into) {
        into.resize(n);
        return read(at, std::span(into));
    }

private:
    AviInput& input_;
    std::uint64_t size_;
};

}  // namespace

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

AviWriter::AviWriter(AviOutput& output, AviWriterLimits limits) : output_(output), limits_(limits) {
    limits_.partBytes = std::min(limits_.partBytes, kMaxPartBytes) & ~std::uint64_t{1};
    limits_.superIndexEntries = std::clamp<std::uint32_t>(limits_.superIndexEntries, 1, kMaxSuperIndexEntries);
    limits_.flushFrames = std::max<std::uint32_t>(limits_.flushFrames, 1);
}

AviWriter::~AviWriter() {
    if (!closed_) close();
}

bool AviWriter::createStream(const AviStreamHeader& header) {
    if (hasStream_ || laidOut_ || closed_ || idle_) return false;
    header_ = header;
    hasStream_ = true;
    return true;
}

bool AviWriter::setFormat(std::span<const std::uint8_t> format) {
    if (!hasStream_ || laidOut_ || closed_ || idle_) return false;
    if (format.size() < kBitmapInfoHeaderBytes || format.size() > kMaxFormatBytes) return false;
    format_.assign(format.begin(), format.end());
    return true;
}

bool AviWriter::fail() {
    failed_ = true;
    return false;
}

bool AviWriter::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!output_.writeAt(offset, bytes)) return false;
    allocated_ = std::max(allocated_, offset + bytes.size());
    return true;
}

bool AviWriter::writeZeros(std::uint64_t from, std::uint64_t to) {
    while (from < to) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kZeros.size()));
        if (!write(from, std::span(kZeros).first(n))) return false;
        from += n;
    }
    return true;
}

std::uint32_t AviWriter::chunkId() const { return chunkIdFor(format_); }

std::uint64_t AviWriter::indexBytes(std::size_t frames, bool standardIndex) const {
    std::uint64_t bytes = 0;
    if (standardIndex && frames > 0) bytes += kChunkHead + kStandardIndexHead + std::uint64_t{kStandardIndexEntry} * frames;
    if (part_.first) bytes += kChunkHead + std::uint64_t{kLegacyIndexEntry} * frames;
    return bytes;
}

std::size_t AviWriter::finishedParts() const { return superIndex_.size() - (sealed_ && !part_.first ? 1 : 0); }

// Makes the output take the file up to size, with zeros.
bool AviWriter::claim(std::uint64_t size) { return allocated_ >= size || writeZeros(allocated_, size); }

// Makes sure the output already holds the bytes that finishing the file here would need, so that
// a disk filling up later cannot keep it from being finished. The first part, finished as the
// file's only one, needs idx1 alone; should its ix00 not fit when a second part begins, the
// file is finished that way. The room also holds the next chunk's header, written last.
bool AviWriter::reserveClosingRoom() {
    return claim(end_ + std::max<std::uint64_t>(kChunkHead, indexBytes(frames_.size(), !part_.first)));
}

std::vector<std::uint8_t> AviWriter::headerBytes() const {
    std::uint32_t width = static_cast<std::uint16_t>(header_.rcFrame.right - header_.rcFrame.left);
    std::uint32_t height = static_cast<std::uint16_t>(header_.rcFrame.bottom - header_.rcFrame.top);
    if (!format_.empty()) {
        width = readLe32(format_, 4);
        height = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(readLe32(format_, 8)))));
    }
    const std::uint32_t suggested = std::max(header_.dwSuggestedBufferSize, largestFrame_);
    const std::uint32_t firstPartFrames =
        part_.first && partOpen_ ? static_cast<std::uint32_t>(frames_.size()) : firstPartFrames_;

    std::vector<std::uint8_t> bytes;
    Appender a(bytes);
    a.fourcc("RIFF");
    a.u32(firstRiffSize_);
    a.fourcc("AVI ");
    const std::size_t hdrl = a.begin("LIST");
    a.fourcc("hdrl");

    const std::size_t avih = a.begin("avih");
    a.u32(header_.dwRate == 0 ? 0 : saturate32((1000000ull * header_.dwScale + header_.dwRate / 2) / header_.dwRate));
    a.u32(header_.dwScale == 0 ? 0 : saturate32(std::uint64_t{suggested} * header_.dwRate / header_.dwScale));
    a.u32(0);  // dwPaddingGranularity
    a.u32(hasIndex_ ? kAvifHasIndex : 0);
    a.u32(firstPartFrames);  // AVI 1.0 readers see the first part only
    a.u32(0);                // dwInitialFrames
    a.u32(hasStream_ ? 1 : 0);
    a.u32(suggested);
    a.u32(width);
    a.u32(height);
    a.zeros(16);
    a.end(avih);

    if (hasStream_) {
        const std::size_t strl = a.begin("LIST");
        a.fourcc("strl");

        const std::size_t strh = a.begin("strh");
        a.u32(header_.fccType);
        a.u32(header_.fccHandler);
        a.u32(header_.dwFlags);
        a.u16(0);  // wPriority
        a.u16(0);  // wLanguage
        a.u32(0);  // dwInitialFrames
        a.u32(header_.dwScale);
        a.u32(header_.dwRate);
        a.u32(0);  // dwStart
        a.u32(totalFrames_);
        a.u32(suggested);
        a.u32(header_.dwQuality);
        a.u32(0);  // dwSampleSize: frames vary in size
        a.u16(static_cast<std::uint16_t>(header_.rcFrame.left));
        a.u16(static_cast<std::uint16_t>(header_.rcFrame.top));
        a.u16(static_cast<std::uint16_t>(header_.rcFrame.right));
        a.u16(static_cast<std::uint16_t>(header_.rcFrame.bottom));
        a.end(strh);

        const std::size_t strf = a.begin("strf");
        a.bytes(format_);
        a.end(strf);

        // The super index keeps its full reserved size; entries not in use stay zero. Until a
        // second part exists it is JUNK, like the odml list, so that a file of one part is a
        // plain AVI 1.0.
        const bool openDml = !superIndex_.empty();
        const std::size_t indx = a.begin(openDml ? "indx" : "JUNK");
        a.u16(kSuperIndexEntry / 4);  // wLongsPerEntry
        a.u8(0);                      // bIndexSubType
        a.u8(kIndexOfIndexes);
        a.u32(static_cast<std::uint32_t>(superIndex_.size()));
        a.u32(format_.empty() ? 0 : chunkId());
        a.zeros(12);
        for (const SuperIndexEntry& e : superIndex_) {
            a.u64(e.offset);
            a.u32(e.size);
            a.u32(e.duration);
        }
        a.zeros(std::size_t{kSuperIndexEntry} * (limits_.superIndexEntries - superIndex_.size()));
        a.end(indx);
        a.end(strl);

        const std::size_t odml = a.begin(openDml ? "LIST" : "JUNK");
        a.fourcc("odml");
        const std::size_t dmlh = a.begin("dmlh");
        a.u32(totalFrames_);
        static_assert(kUnfinishedMarkAt == 4);
        if (unfinished_)
            a.bytes(kUnfinishedMark);
        else
            a.zeros(kUnfinishedMark.size());
        a.zeros(kDmlhBytes - 4 - kUnfinishedMark.size());
        a.end(dmlh);
        a.end(odml);
    }
    a.end(hdrl);
    return bytes;
}

// Writes what changed in the header since it was last written: at most one write before the
// odml list and one in it, so that the counts, the index flag and the super index change
// together, and the frame count in dmlh (which no reader needs) with the unfinished mark.
bool AviWriter::writeHeader() {
    const std::vector<std::uint8_t> bytes = headerBytes();
    const bool known = diskHeader_.size() == bytes.size();
    const std::size_t odml = hasStream_ ? bytes.size() - kOdmlBytes : bytes.size();
    const std::pair<std::size_t, std::size_t> regions[] = {{0, odml}, {odml, bytes.size()}};
    for (const auto& [from, to] : regions) {
        std::size_t first = from, last = to;
        if (known) {
            while (first < to && bytes[first] == diskHeader_[first]) ++first;
            while (last > first && bytes[last - 1] == diskHeader_[last - 1]) --last;
        }
        if (first == last) continue;
        if (!write(first, std::span(bytes).subspan(first, last - first))) {
            diskHeader_.clear();
            return false;
        }
    }
    diskHeader_ = bytes;
    return true;
}

bool AviWriter::writeMoviSize(std::uint64_t moviEnd) {
    return write(part_.moviList + 4, le32(static_cast<std::uint32_t>(moviEnd - (part_.moviList + 8))));
}

// A later part's RIFF and movi sizes, in one write.
bool AviWriter::writePartSizes(std::uint64_t partEnd) {
    std::array<std::uint8_t, 16> sizes{};
    le::put32(sizes.data(), static_cast<std::uint32_t>(partEnd - (part_.start + kChunkHead)));
    le::put32(sizes.data() + 4, Code("AVIX"));
    le::put32(sizes.data() + 8, Code("LIST"));
    le::put32(sizes.data() + 12, static_cast<std::uint32_t>(partEnd - (part_.moviList + 8)));
    return write(part_.start + 4, sizes);
}

void AviWriter::appendStandardIndex(std::vector<std::uint8_t>& bytes) const {
    Appender a(bytes);
    const std::size_t ix = a.begin("ix00");
    a.u16(kStandardIndexEntry / 4);  // wLongsPerEntry
    a.u8(0);                         // bIndexSubType
    a.u8(kIndexOfChunks);
    a.u32(static_cast<std::uint32_t>(frames_.size()));
    a.u32(chunkId());
    a.u64(part_.moviList + 8);  // qwBaseOffset: entries point at frame data from the "movi" code
    a.u32(0);
    for (const FrameEntry& f : frames_) {
        a.u32(f.offset + kChunkHead);
        a.u32(f.size | (f.keyFrame ? 0 : kDeltaFrameBit));
    }
    a.end(ix);
}

void AviWriter::appendLegacyIndex(std::vector<std::uint8_t>& bytes) const {
    Appender a(bytes);
    const std::size_t idx1 = a.begin("idx1");
    const std::uint32_t id = frames_.empty() ? 0 : chunkId();
    for (const FrameEntry& f : frames_) {
        a.u32(id);
        a.u32(f.keyFrame ? kAviIfKeyFrame : 0);
        a.u32(f.offset);  // from the "movi" code to the chunk
        a.u32(f.size);
    }
    a.end(idx1);
}

bool AviWriter::layOut() {
    unfinished_ = true;
    hasIndex_ = false;
    // The first RIFF holds the header and an empty movi list.
    firstRiffSize_ = static_cast<std::uint32_t>(headerBytes().size() + kListHead - kChunkHead);
    std::vector<std::uint8_t> bytes = headerBytes();
    const Part first{0, bytes.size(), true};
    Appender a(bytes);
    a.fourcc("LIST");
    a.u32(4);
    a.fourcc("movi");
    // One write, so that the file is an empty AVI from its first write on.
    if (!write(0, bytes)) return false;
    diskHeader_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first.moviList));
    part_ = first;
    end_ = part_.moviList + kListHead;
    laidOut_ = true;
    partOpen_ = true;
    return reserveClosingRoom();
}

bool AviWriter::startPart() {
    std::vector<std::uint8_t> head;
    Appender a(head);
    a.fourcc("RIFF");
    a.u32(4 + kListHead);
    a.fourcc("AVIX");
    a.fourcc("LIST");
    a.u32(4);
    a.fourcc("movi");
    if (!write(end_, head)) return false;
    part_ = Part{end_, end_ + kListHead, false};
    end_ += head.size();
    partOpen_ = true;
    sealed_ = false;
    bytesSinceIndex_ = 0;
    return true;
}

// Writes the part's index right after its last frame and points the headers at it; then the
// headers and sizes: for the first part the movi size before the RIFF's (which makes idx1 reach
// with AVIF_HASINDEX set), for a later part its sizes before the super index entry.
bool AviWriter::sealPart() {
    scratch_.clear();
    if (part_.first) {
        appendLegacyIndex(scratch_);
        if (!write(end_, scratch_) || !writeMoviSize(end_)) return false;
        firstRiffSize_ = static_cast<std::uint32_t>(end_ + scratch_.size() - kChunkHead);
        hasIndex_ = true;
    } else {
        appendStandardIndex(scratch_);
        if (!write(end_, scratch_) || !writePartSizes(end_ + scratch_.size())) return false;
        superIndex_.push_back(SuperIndexEntry{end_, static_cast<std::uint32_t>(scratch_.size()),
                                              static_cast<std::uint32_t>(frames_.size())});
    }
    sealed_ = true;
    sealedBytes_ = scratch_.size();
    bytesSinceIndex_ = 0;
    return writeHeader();
}

// Before a frame goes where the part's index lies: the headers stop pointing at the index, then
// it becomes JUNK (which scanning readers skip whole, where its entries could pass for chunks),
// and the bytes the frame will not cover become zeros.
bool AviWriter::unseal(std::uint64_t nextChunk) {
    sealed_ = false;
    if (part_.first) {
        hasIndex_ = false;
        firstRiffSize_ = static_cast<std::uint32_t>(end_ - kChunkHead);
        if (!writeHeader()) return false;
    } else {
        superIndex_.pop_back();
        if (!writeHeader() || !writePartSizes(end_)) return false;
    }
    std::array<std::uint8_t, kChunkHead> junk{};
    le::put32(junk.data(), Code("JUNK"));
    le::put32(junk.data() + 4, static_cast<std::uint32_t>(sealedBytes_ - kChunkHead));
    if (!write(end_, junk)) return false;
    return nextChunk >= sealedBytes_ || writeZeros(end_ + nextChunk, end_ + sealedBytes_);
}

// Brings the headers up to date with the frames written since the last time: with the part's
// index when that is cheap enough, otherwise with the sizes and counts alone (AVIF_HASINDEX
// clear, so that AVI 1.0 readers walk the movi list).
bool AviWriter::update() {
    if (!partOpen_ || framesSinceFlush_ == 0) return true;
    framesSinceFlush_ = 0;
    // A part that has no frame yet: starting it left every header as it was.
    if (frames_.empty()) return true;
    if (indexBytes(frames_.size(), !part_.first) * kIndexShare <= bytesSinceIndex_) return sealPart();
    if (part_.first) {
        if (!writeMoviSize(end_)) return false;
        firstRiffSize_ = static_cast<std::uint32_t>(end_ - kChunkHead);
        hasIndex_ = false;
    } else if (!writePartSizes(end_)) {
        return false;
    }
    return writeHeader();
}

bool AviWriter::finishPart(bool lastPart) {
    const std::size_t n = frames_.size();
    if (n == 0 && !part_.first) {
        // A part that never got a frame (its first one failed) is left out of the file.
        end_ = part_.start;
        partOpen_ = false;
        return true;
    }
    if (part_.first && !lastPart) {
        // ix00 joins the movi list, then idx1: the headers stop pointing at an idx1 written at a
        // flush; once both are written the movi list covers every frame, then AVIF_HASINDEX is
        // set (an AVI 1.0 reader looking for idx1 now meets ix00 alone on its way), and only then
        // does the movi list grow over ix00 (walking the list, that reader would not know it).
        if (sealed_) {
            sealed_ = false;
            hasIndex_ = false;
            firstRiffSize_ = static_cast<std::uint32_t>(end_ - kChunkHead);
            if (!writeHeader()) return false;
        }
        scratch_.clear();
        appendStandardIndex(scratch_);
        const std::uint64_t standardIndex = scratch_.size();
        appendLegacyIndex(scratch_);
        if (!write(end_, scratch_) || !writeMoviSize(end_)) return false;
        superIndex_.push_back(SuperIndexEntry{end_, static_cast<std::uint32_t>(standardIndex), static_cast<std::uint32_t>(n)});
        firstRiffSize_ = static_cast<std::uint32_t>(end_ + scratch_.size() - kChunkHead);
        hasIndex_ = true;
        if (!writeHeader() || !writeMoviSize(end_ + standardIndex)) return false;
        sealed_ = true;
        sealedBytes_ = scratch_.size();
    } else if (!sealed_ && !sealPart()) {
        // A later part ends on its ix00; a file of one part has idx1 only.
        return false;
    }
    if (part_.first) firstPartFrames_ = static_cast<std::uint32_t>(n);
    end_ += sealedBytes_;
    sealed_ = false;
    partOpen_ = false;
    frames_.clear();
    return true;
}

bool AviWriter::writeFrame(std::span<const std::uint8_t> frame, bool keyFrame) {
    if (closed_ || failed_ || idle_ || !hasStream_ || format_.empty()) return fail();
    if (frame.size() > kMaxFrameBytes || totalFrames_ == std::numeric_limits<std::uint32_t>::max()) return fail();
    if (!laidOut_ && !layOut()) return fail();

    const auto size = static_cast<std::uint32_t>(frame.size());
    const std::uint64_t chunk = kChunkHead + size + (size & 1);
    const auto fits = [&] { return end_ + chunk + indexBytes(frames_.size() + 1, true) - part_.start <= limits_.partBytes; };
    if (!fits()) {
        if (frames_.empty()) return fail();  // too big for any part
        // This part takes one super index entry and the next part needs another.
        if (finishedParts() + 2 > limits_.superIndexEntries) return fail();
        if (!finishPart(false) || !startPart() || !fits()) return fail();
    }
    if (sealed_ && !unseal(chunk)) return fail();

    // The frame's bytes, then room for its index entries, and its chunk header last: until then
    // the place holds zeros, which no reader takes for a chunk.
    const std::uint64_t pos = end_;
    if (!claim(pos + kChunkHead)) return fail();
    if (size > 0 && !write(pos + kChunkHead, frame)) return fail();
    if ((size & 1) != 0 && !write(pos + kChunkHead + size, kPad)) return fail();
    // Without room for its index entries the frame is not kept.
    if (!claim(pos + chunk + indexBytes(frames_.size() + 1, !part_.first))) return fail();
    std::array<std::uint8_t, kChunkHead> head{};
    std::ranges::copy(le32(chunkId()), head.begin());
    std::ranges::copy(le32(size), head.begin() + 4);
    if (!write(pos, head)) return fail();

    frames_.push_back(FrameEntry{static_cast<std::uint32_t>(pos - (part_.moviList + 8)), size, keyFrame});
    end_ = pos + chunk;
    ++totalFrames_;
    largestFrame_ = std::max(largestFrame_, size);
    bytesSinceIndex_ += chunk;
    // The frame is in the file whatever the flush gives; a failed flush shows in later calls.
    if (++framesSinceFlush_ >= limits_.flushFrames && !update()) failed_ = true;
    return true;
}

bool AviWriter::flush() {
    if (closed_ || idle_) return false;
    if (laidOut_ && !update()) return fail();
    return !failed_;
}

bool AviWriter::close() {
    if (closed_) return closeResult_;
    closed_ = true;
    if (idle_) return closeResult_ = false;
    bool ok = !failed_;
    if (!laidOut_) ok = layOut() && ok;
    if (laidOut_) {
        // Unmarked last, once the file is whole.
        bool finished = (!partOpen_ || finishPart(true)) && writeHeader() && output_.truncate(end_);
        if (finished) {
            unfinished_ = false;
            finished = writeHeader();
        }
        ok = finished && ok;
    }
    closeResult_ = ok;
    return ok;
}

// Reads the header this writer writes, then walks the chunks from the first movi list on: the
// frames, the indexes after them and the parts, up to the first chunk that is incomplete or
// not one this writer puts there.
std::unique_ptr<AviWriter::Recovered> AviWriter::recover(AviInput& input) {
    Reader in(input);
    std::vector<std::uint8_t> b;
    const auto id = [&](std::size_t at) { return readLe32(b, at); };

    // RIFF "AVI ", LIST hdrl, avih, LIST strl, strh, and the head of strf.
    if (!in.read(0, kStrfAt + kChunkHead, b)) return nullptr;
    if (id(0) != Code("RIFF") || id(8) != Code("AVI ") || id(kHdrlAt) != Code("LIST") || id(kHdrlAt + 8) != Code("hdrl") ||
        id(kAvihAt) != Code("avih") || id(kAvihAt + 4) != 56 || id(kAvihAt + 8 + 24) != 1 || id(kStrlAt) != Code("LIST") ||
        id(kStrlAt + 8) != Code("strl") || id(kStrhAt) != Code("strh") || id(kStrhAt + 4) != 56 ||
        id(kStrfAt) != Code("strf"))
        return nullptr;
    const std::uint32_t riffSize = id(4);
    const std::uint64_t hdrlEnd = kHdrlAt + kChunkHead + std::uint64_t{id(kHdrlAt + 4)};
    const std::uint64_t strlEnd = kStrlAt + kChunkHead + std::uint64_t{id(kStrlAt + 4)};
    const std::uint32_t formatBytes = id(kStrfAt + 4);
    if (formatBytes < kBitmapInfoHeaderBytes || formatBytes > kMaxFormatBytes) return nullptr;

    auto r = std::make_unique<Recovered>();
    AviStreamHeader& h = r->found.header;
    const std::size_t strh = kStrhAt + kChunkHead;
    h.fccType = id(strh);
    h.fccHandler = id(strh + 4);
    h.dwFlags = id(strh + 8);
    h.dwScale = id(strh + 20);
    h.dwRate = id(strh + 24);
    h.dwSuggestedBufferSize = id(strh + 36);
    h.dwQuality = id(strh + 40);
    h.rcFrame = {le::s16(b.data() + strh + 48), le::s16(b.data() + strh + 50), le::s16(b.data() + strh + 52),
                 le::s16(b.data() + strh + 54)};
    if (h.fccType != kStreamTypeVideo) return nullptr;

    const std::uint64_t indxAt = kStrfAt + kChunkHead + formatBytes + (formatBytes & 1);
    if (!in.read(kStrfAt + kChunkHead, formatBytes, r->found.format)) return nullptr;
    if (!in.read(indxAt, kChunkHead, b)) return nullptr;
    const std::uint32_t indxBytes = id(4);
    if ((id(0) != Code("indx") && id(0) != Code("JUNK")) || indxBytes < kSuperIndexHead + kSuperIndexEntry ||
        (indxBytes - kSuperIndexHead) % kSuperIndexEntry != 0 || indxAt + kChunkHead + indxBytes != strlEnd)
        return nullptr;
    r->superIndexEntries = (indxBytes - kSuperIndexHead) / kSuperIndexEntry;
    if (r->superIndexEntries > kMaxSuperIndexEntries) return nullptr;

    // The odml list, or its JUNK, with dmlh and the mark; the movi list right after.
    // (The header becomes OpenDML in two writes, indx first.)
    if (!in.read(strlEnd, kOdmlBytes + kListHead, b)) return nullptr;
    if ((id(0) != Code("LIST") && id(0) != Code("JUNK")) || id(4) != kOdmlBytes - kChunkHead || id(8) != Code("odml") ||
        id(12) != Code("dmlh") || id(16) != kDmlhBytes || strlEnd + kOdmlBytes != hdrlEnd ||
        id(kOdmlBytes) != Code("LIST") || id(kOdmlBytes + 8) != Code("movi"))
        return nullptr;
    r->found.unfinished = std::equal(kUnfinishedMark.begin(), kUnfinishedMark.end(), b.begin() + 20 + kUnfinishedMarkAt);

    const std::uint32_t frameId = chunkIdFor(r->found.format);
    const bool everyFrameKey = frameId == MakeFourCC('0', '0', 'd', 'b');
    // A part followed by another is whole: its ix00 (and idx1 for the first) agrees with every
    // frame, and its sizes with its chunks; otherwise it is where the file goes on.
    const auto finished = [](const Recovered::PartFound& p) {
        if (p.frames.empty() || !p.standardIndex || (p.part.first && !p.legacyIndex)) return false;
        const std::uint64_t moviEnd = p.standardIndex->offset + p.standardIndex->size;
        return p.moviSize == moviEnd - (p.part.moviList + 8) && p.riffSize == p.end - (p.part.start + kChunkHead);
    };
    r->parts.push_back({Part{0, hdrlEnd, true}, {}, hdrlEnd + kListHead, {}, false, hdrlEnd + kListHead, riffSize, id(kOdmlBytes + 4)});
    std::uint64_t pos = hdrlEnd + kListHead;
    std::uint64_t frames = 0;
    std::array<std::uint8_t, kPartHead> head{};
    while (in.read(pos, std::span(head).first(kChunkHead))) {
        Recovered::PartFound& p = r->parts.back();
        const std::uint32_t chunk = le::u32(head.data());
        const std::uint32_t size = le::u32(head.data() + 4);
        std::uint64_t next = pos + kChunkHead + size + (size & 1);
        const bool whole = next <= in.size();
        const std::uint64_t moviCode = p.part.moviList + 8;
        const bool indexed = p.standardIndex || p.legacyIndex || p.end != p.framesEnd;
        if (chunk == frameId && whole && !indexed && size <= kMaxFrameBytes && pos - moviCode <= 0xFFFFFFFFu) {
            p.frames.push_back(FrameEntry{static_cast<std::uint32_t>(pos - moviCode), size, everyFrameKey || frames == 0});
            p.framesEnd = p.end = next;
            ++frames;
        } else if (chunk == Code("ix00") && whole && p.end == p.framesEnd && !p.frames.empty()) {
            // Key frames as the index gives them, when it agrees with every frame before it.
            if (size != kStandardIndexHead + kStandardIndexEntry * p.frames.size() || !in.read(pos + kChunkHead, size, b) ||
                le::u16(b.data()) != kStandardIndexEntry / 4 || b[2] != 0 || b[3] != kIndexOfChunks || id(4) != p.frames.size() ||
                id(8) != frameId || id(12) != static_cast<std::uint32_t>(moviCode) || id(16) != moviCode >> 32)
                break;
            bool agrees = true;
            for (std::size_t i = 0; i < p.frames.size() && agrees; ++i) {
                const std::uint32_t entrySize = id(kStandardIndexHead + 8 * i + 4);
                agrees = id(kStandardIndexHead + 8 * i) == p.frames[i].offset + kChunkHead &&
                         (entrySize & ~kDeltaFrameBit) == p.frames[i].size;
            }
            if (!agrees) break;
            for (std::size_t i = 0; i < p.frames.size(); ++i)
                p.frames[i].keyFrame = (id(kStandardIndexHead + 8 * i + 4) & kDeltaFrameBit) == 0;
            p.standardIndex = SuperIndexEntry{pos, static_cast<std::uint32_t>(next - pos), static_cast<std::uint32_t>(p.frames.size())};
            p.end = next;
        } else if (chunk == Code("idx1") && whole && p.part.first && !p.legacyIndex) {
            if (size != kLegacyIndexEntry * p.frames.size() || !in.read(pos + kChunkHead, size, b)) break;
            bool agrees = true;
            for (std::size_t i = 0; i < p.frames.size() && agrees; ++i)
                agrees = id(16 * i) == frameId && id(16 * i + 8) == p.frames[i].offset && id(16 * i + 12) == p.frames[i].size;
            if (!agrees) break;
            for (std::size_t i = 0; i < p.frames.size(); ++i) p.frames[i].keyFrame = (id(16 * i + 4) & kAviIfKeyFrame) != 0;
            p.legacyIndex = true;
            p.end = next;
        } else if (chunk == Code("RIFF") && finished(p) && in.read(pos, head) && le::u32(head.data() + 8) == Code("AVIX") &&
                   le::u32(head.data() + 12) == Code("LIST") && le::u32(head.data() + 20) == Code("movi")) {
            r->parts.push_back({Part{pos, pos + kListHead, false}, {}, pos + kPartHead, {}, false, pos + kPartHead,
                                le::u32(head.data() + 4), le::u32(head.data() + 16)});
            next = pos + kPartHead;
        } else {
            break;
        }
        pos = next;
    }
    if (frames > std::numeric_limits<std::uint32_t>::max() || r->parts.size() > r->superIndexEntries) return nullptr;
    r->found.frames = static_cast<std::uint32_t>(frames);
    return r;
}

std::optional<AviExisting> AviWriter::readBack(AviInput& input) {
    if (hasStream_ || laidOut_ || closed_ || idle_) return std::nullopt;
    idle_ = true;
    recovered_ = recover(input);
    if (!recovered_) return std::nullopt;
    return recovered_->found;
}

bool AviWriter::resume() {
    if (!recovered_ || !recovered_->found.unfinished || closed_) return false;
    const std::unique_ptr<Recovered> r = std::move(recovered_);
    header_ = r->found.header;
    format_ = r->found.format;
    hasStream_ = true;
    limits_.superIndexEntries = r->superIndexEntries;
    for (std::size_t i = 0; i + 1 < r->parts.size(); ++i) {
        const Recovered::PartFound& p = r->parts[i];
        superIndex_.push_back(*p.standardIndex);
        if (p.part.first) {
            firstPartFrames_ = static_cast<std::uint32_t>(p.frames.size());
            firstRiffSize_ = static_cast<std::uint32_t>(p.end - kChunkHead);
            hasIndex_ = true;
        }
    }
    for (const Recovered::PartFound& p : r->parts)
        for (const FrameEntry& f : p.frames) largestFrame_ = std::max(largestFrame_, f.size);
    Recovered::PartFound& last = r->parts.back();
    part_ = last.part;
    frames_ = std::move(last.frames);
    end_ = last.framesEnd;
    for (const FrameEntry& f : frames_) bytesSinceIndex_ += kChunkHead + f.size + (f.size & 1);
    totalFrames_ = r->found.frames;
    laidOut_ = true;
    partOpen_ = true;
    unfinished_ = true;
    idle_ = false;
    diskHeader_.clear();

    // The sizes and counts come to cover exactly the frames found before what follows them goes:
    // in the first part the movi list shrinks or grows to them before AVIF_HASINDEX is cleared;
    // in a later part the super index stops pointing at the part before its sizes shrink.
    bool ok;
    if (part_.first) {
        firstRiffSize_ = static_cast<std::uint32_t>(end_ - kChunkHead);
        hasIndex_ = false;
        ok = writeMoviSize(end_) && writeHeader();
    } else {
        ok = writeHeader() && writePartSizes(end_);
    }
    allocated_ = end_;
    ok = ok && output_.truncate(end_) && reserveClosingRoom();
    if (!ok) {
        // Left as the writes so far left it, which every reader still reads.
        idle_ = true;
        failed_ = true;
    }
    return ok;
}

}  // namespace snapmoth
