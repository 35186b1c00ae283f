// AVI 2.0 (OpenDML) writing: RIFF parts, the legacy index of the first part, the standard index
// of every part and the super index in the header.
#include "video/avi_writer.h"

#include "app/little_endian.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace snapmoth {
namespace {

constexpr std::uint32_t kDmlhBytes = 248;  // dwTotalFrames and 61 reserved DWORDs
constexpr std::uint32_t kSuperIndexEntry = 16;
constexpr std::uint32_t kStandardIndexHead = 24;  // ix00 fields before its entries
constexpr std::uint32_t kStandardIndexEntry = 8;
constexpr std::uint32_t kLegacyIndexEntry = 16;
constexpr std::uint32_t kChunkHead = 8;
constexpr std::uint32_t kListHead = 12;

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

constexpr std::array<std::uint8_t, 1> kPad{};
constexpr std::array<std::uint8_t, 64 * 1024> kZeros{};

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

}  // namespace

AviWriter::AviWriter(AviOutput& output, AviWriterLimits limits) : output_(output), limits_(limits) {
    limits_.partBytes = std::min(limits_.partBytes, kMaxPartBytes) & ~std::uint64_t{1};
    limits_.superIndexEntries = std::clamp<std::uint32_t>(limits_.superIndexEntries, 1, kMaxSuperIndexEntries);
}

AviWriter::~AviWriter() {
    if (!closed_) close();
}

bool AviWriter::createStream(const AviStreamHeader& header) {
    if (hasStream_ || laidOut_ || closed_) return false;
    header_ = header;
    hasStream_ = true;
    return true;
}

bool AviWriter::setFormat(std::span<const std::uint8_t> format) {
    if (!hasStream_ || laidOut_ || closed_) return false;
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

std::uint32_t AviWriter::chunkId() const {
    // Uncompressed bitmaps are "db" chunks, anything a compressor made is "dc".
    const std::uint32_t compression = readLe32(format_, 16);
    const bool plain = compression == kBiRgb || compression == kBiBitfields;
    return MakeFourCC('0', '0', 'd', plain ? 'b' : 'c');
}

std::uint64_t AviWriter::indexBytes(std::size_t frames, bool standardIndex) const {
    std::uint64_t bytes = 0;
    if (standardIndex && frames > 0) bytes += kChunkHead + kStandardIndexHead + std::uint64_t{kStandardIndexEntry} * frames;
    if (part_.first) bytes += kChunkHead + std::uint64_t{kLegacyIndexEntry} * frames;
    return bytes;
}

// Makes sure the output already holds the bytes that finishing the file here would need, so that
// a disk filling up later cannot keep it from being finished. The first part, finished as the
// file's only one, needs idx1 alone; should its ix00 not fit when a second part begins, the
// file is finished that way.
bool AviWriter::reserveClosingRoom() {
    const std::uint64_t target = end_ + indexBytes(frames_.size(), !part_.first);
    while (allocated_ < target) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(target - allocated_, kZeros.size()));
        if (!write(allocated_, std::span(kZeros).first(n))) return false;
    }
    return true;
}

std::vector<std::uint8_t> AviWriter::headerBytes() const {
    std::uint32_t width = static_cast<std::uint16_t>(header_.rcFrame.right - header_.rcFrame.left);
    std::uint32_t height = static_cast<std::uint16_t>(header_.rcFrame.bottom - header_.rcFrame.top);
    if (!format_.empty()) {
        width = readLe32(format_, 4);
        height = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(readLe32(format_, 8)))));
    }
    const std::uint32_t suggested = std::max(header_.dwSuggestedBufferSize, largestFrame_);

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
    a.u32(kAvifHasIndex);
    a.u32(firstPartFrames_);  // AVI 1.0 readers see the first part only
    a.u32(0);                 // dwInitialFrames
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
        a.zeros(kDmlhBytes - 4);
        a.end(dmlh);
        a.end(odml);
    }
    a.end(hdrl);
    return bytes;
}

bool AviWriter::layOut() {
    const std::vector<std::uint8_t> header = headerBytes();
    part_ = Part{0, header.size(), true};
    std::vector<std::uint8_t> movi;
    Appender a(movi);
    a.fourcc("LIST");
    a.u32(4);
    a.fourcc("movi");
    if (!write(0, header) || !write(part_.moviList, movi)) return false;
    end_ = part_.moviList + kListHead;
    laidOut_ = true;
    partOpen_ = true;
    return reserveClosingRoom();
}

bool AviWriter::startPart() {
    std::vector<std::uint8_t> head;
    Appender a(head);
    a.fourcc("RIFF");
    a.u32(0);
    a.fourcc("AVIX");
    a.fourcc("LIST");
    a.u32(0);
    a.fourcc("movi");
    if (!write(end_, head)) return false;
    part_ = Part{end_, end_ + kListHead, false};
    end_ += head.size();
    partOpen_ = true;
    return true;
}

bool AviWriter::finishPart(bool lastPart) {
    const std::size_t n = frames_.size();
    if (n == 0 && !part_.first) {
        // A part that never got a frame (its first one failed) is left out of the file.
        end_ = part_.start;
        partOpen_ = false;
        return true;
    }
    const std::uint64_t moviCode = part_.moviList + 8;
    const std::uint32_t id = n > 0 ? chunkId() : 0;
    std::uint64_t pos = end_;
    SuperIndexEntry entry{};

    // A file of one part has idx1 only.
    const bool standardIndex = n > 0 && !(part_.first && lastPart);
    if (standardIndex) {
        scratch_.clear();
        Appender a(scratch_);
        const std::size_t ix = a.begin("ix00");
        a.u16(kStandardIndexEntry / 4);  // wLongsPerEntry
        a.u8(0);                         // bIndexSubType
        a.u8(kIndexOfChunks);
        a.u32(static_cast<std::uint32_t>(n));
        a.u32(id);
        a.u64(moviCode);  // qwBaseOffset: entries point at frame data from here
        a.u32(0);
        for (const FrameEntry& f : frames_) {
            a.u32(f.offset + kChunkHead);
            a.u32(f.size | (f.keyFrame ? 0 : kDeltaFrameBit));
        }
        a.end(ix);
        if (!write(pos, scratch_)) return false;
        entry = SuperIndexEntry{pos, static_cast<std::uint32_t>(scratch_.size()), static_cast<std::uint32_t>(n)};
        pos += scratch_.size();
    }
    const std::uint64_t moviEnd = pos;

    if (part_.first) {
        scratch_.clear();
        Appender a(scratch_);
        const std::size_t idx1 = a.begin("idx1");
        for (const FrameEntry& f : frames_) {
            a.u32(id);
            a.u32(f.keyFrame ? kAviIfKeyFrame : 0);
            a.u32(f.offset);  // from the "movi" code to the chunk
            a.u32(f.size);
        }
        a.end(idx1);
        if (!write(pos, scratch_)) return false;
        pos += scratch_.size();
    }

    const auto moviSize = static_cast<std::uint32_t>(moviEnd - moviCode);
    const auto riffSize = static_cast<std::uint32_t>(pos - (part_.start + kChunkHead));
    if (!write(part_.moviList + 4, le32(moviSize)) || !write(part_.start + 4, le32(riffSize))) return false;

    if (standardIndex) superIndex_.push_back(entry);
    if (part_.first) {
        firstRiffSize_ = riffSize;
        firstPartFrames_ = static_cast<std::uint32_t>(n);
    }
    end_ = pos;
    frames_.clear();
    partOpen_ = false;
    return true;
}

bool AviWriter::writeFrame(std::span<const std::uint8_t> frame, bool keyFrame) {
    if (closed_ || failed_ || !hasStream_ || format_.empty()) return fail();
    if (frame.size() > kMaxFrameBytes || totalFrames_ == std::numeric_limits<std::uint32_t>::max()) return fail();
    if (!laidOut_ && !layOut()) return fail();

    const auto size = static_cast<std::uint32_t>(frame.size());
    const std::uint64_t chunk = kChunkHead + size + (size & 1);
    const auto fits = [&] { return end_ + chunk + indexBytes(frames_.size() + 1, true) - part_.start <= limits_.partBytes; };
    if (!fits()) {
        if (frames_.empty()) return fail();  // too big for any part
        // This part takes one super index entry and the next part needs another.
        if (superIndex_.size() + 2 > limits_.superIndexEntries) return fail();
        if (!finishPart(false) || !startPart() || !fits()) return fail();
    }

    const std::uint64_t pos = end_;
    std::array<std::uint8_t, kChunkHead> head{};
    std::ranges::copy(le32(chunkId()), head.begin());
    std::ranges::copy(le32(size), head.begin() + 4);
    if (!write(pos, head)) return fail();
    if (size > 0 && !write(pos + kChunkHead, frame)) return fail();
    if ((size & 1) != 0 && !write(pos + kChunkHead + size, kPad)) return fail();

    frames_.push_back(FrameEntry{static_cast<std::uint32_t>(pos - (part_.moviList + 8)), size, keyFrame});
    end_ = pos + chunk;
    if (!reserveClosingRoom()) {
        // Without room for its index entries the frame is not kept.
        frames_.pop_back();
        end_ = pos;
        return fail();
    }
    ++totalFrames_;
    largestFrame_ = std::max(largestFrame_, size);
    return true;
}

bool AviWriter::close() {
    if (closed_) return closeResult_;
    closed_ = true;
    bool ok = !failed_;
    if (!laidOut_) ok = layOut() && ok;
    if (laidOut_) {
        const bool finished = !partOpen_ || finishPart(true);
        ok = finished && ok;
        ok = write(0, headerBytes()) && ok;
        if (finished) ok = output_.truncate(end_) && ok;
    }
    closeResult_ = ok;
    return ok;
}

}  // namespace snapmoth
