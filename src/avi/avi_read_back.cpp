// Reading back a file the writer wrote, and continuing it: the program died while it wrote the
// file, and the frames it holds are kept and added to.
#include "avi/avi_writer.h"

#include "avi/avi_layout.h"

#include <algorithm>
#include <array>
#include <limits>

namespace snapmoth {
using namespace avi_layout;
namespace {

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
