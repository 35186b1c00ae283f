// Reads a written AVI back chunk by chunk, independently of the writer: checks that every size
// nests, that the chunks come in the order of the writer's layout, and resolves the frames
// three ways (scanning the movi lists, through idx1, through the super index and the ix00 chunks).
// A file is either OpenDML (indx, odml, an ix00 in every part) or plain AVI 1.0 of one part,
// where JUNK holds the room of indx and odml. Anything malformed throws std::runtime_error.
//
// ReadCut reads a file that may end anywhere (a writer killed mid-way) as the different kinds of
// readers would; there, only an index pointing at something that is not its frame throws.
#pragma once

#include "avi_test_outputs.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace snapmoth::avitest {

inline std::string FourCCText(std::uint32_t code) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(code >> (8 * i));
    return s;
}

struct Chunk {
    std::uint32_t id = 0;
    std::uint32_t listType = 0;  // for RIFF and LIST
    std::uint64_t pos = 0;       // of the chunk's id
    std::uint32_t size = 0;      // the size field
    std::vector<Chunk> children;

    std::uint64_t dataPos() const { return pos + 8; }
    std::string name() const {
        std::string n = FourCCText(id);
        if (listType) n.append(" ").append(FourCCText(listType));
        return n;
    }
};

struct Frame {
    std::uint64_t dataPos = 0;
    std::uint32_t size = 0;
    bool key = true;
    bool operator==(const Frame&) const = default;
};

struct SuperIndexEntry {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t duration = 0;
};

struct Part {
    std::uint32_t riffType = 0;
    std::uint64_t pos = 0;
    std::uint64_t bytes = 0;  // the whole RIFF chunk, head and padding included
    std::vector<Frame> frames;           // the movi list's data chunks in order
    std::optional<Chunk> standardIndex;  // its ix00
    std::vector<Frame> byStandardIndex;  // what that ix00 says
    std::uint64_t ixBase = 0;
};

struct AviFile {
    // avih
    std::uint32_t microSecPerFrame = 0, maxBytesPerSec = 0, paddingGranularity = 0, flags = 0, totalFrames = 0,
                  initialFrames = 0, streams = 0, suggestedBufferSize = 0, width = 0, height = 0;
    // strh
    std::uint32_t fccType = 0, fccHandler = 0, strhFlags = 0, scale = 0, rate = 0, start = 0, length = 0,
                  strhSuggestedBufferSize = 0, quality = 0, sampleSize = 0;
    std::int16_t rect[4] = {};
    std::vector<std::uint8_t> format;
    bool openDml = false;
    std::uint32_t chunkId = 0;  // of every frame: 00db or 00dc
    // indx
    std::uint32_t superIndexChunkId = 0;
    std::uint32_t superIndexCapacity = 0;
    std::vector<SuperIndexEntry> superIndex;
    // dmlh
    std::optional<std::uint32_t> dmlhTotalFrames;

    std::vector<Part> parts;
    std::vector<Frame> byLegacyIndex;      // idx1, resolved to absolute positions
    std::vector<std::uint32_t> legacyIds;  // the ckid of each idx1 entry
    std::vector<Frame> bySuperIndex;       // indx -> ix00 -> frames, in order

    std::vector<Frame> scanned() const {
        std::vector<Frame> all;
        for (const Part& p : parts) all.insert(all.end(), p.frames.begin(), p.frames.end());
        return all;
    }
};

namespace detail {

[[noreturn]] inline void bad(const std::string& what, std::uint64_t at) {
    throw std::runtime_error(what + " (at byte " + std::to_string(at) + ")");
}

class Fields {
public:
    Fields(const ByteSource& src, std::uint64_t pos, std::size_t n) : b_(src.bytes(pos, n)), pos_(pos) {}
    std::uint8_t u8() { return take(1)[0]; }
    std::uint16_t u16() {
        const auto* p = take(2);
        return static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }
    std::uint32_t u32() {
        const auto* p = take(4);
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    std::uint64_t u64() {
        const std::uint64_t lo = u32();
        return lo | static_cast<std::uint64_t>(u32()) << 32;
    }
    std::size_t left() const { return b_.size() - at_; }
    const std::vector<std::uint8_t>& all() const { return b_; }
    static std::uint32_t Le32(const std::uint8_t* p) {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }

private:
    const std::uint8_t* take(std::size_t n) {
        if (n > left()) bad("field runs past its chunk", pos_ + at_);
        at_ += n;
        return b_.data() + at_ - n;
    }
    std::vector<std::uint8_t> b_;
    std::uint64_t pos_;
    std::size_t at_ = 0;
};

constexpr std::uint32_t Code(const char (&c)[5]) { return MakeFourCC(c[0], c[1], c[2], c[3]); }

// The chunks from begin to end, which they must fill exactly; the insides of lists too, except
// for movi lists whose frames the caller reads by header only.
inline std::vector<Chunk> ReadChunks(const ByteSource& src, std::uint64_t begin, std::uint64_t end) {
    std::vector<Chunk> chunks;
    std::uint64_t pos = begin;
    while (pos < end) {
        if (end - pos < 8) bad("stray bytes after the last chunk", pos);
        Fields head(src, pos, 8);
        Chunk c;
        c.pos = pos;
        c.id = head.u32();
        c.size = head.u32();
        const std::uint64_t next = pos + 8 + c.size + (c.size & 1);
        if (next > end) bad(FourCCText(c.id) + " chunk runs past its parent", pos);
        if (c.id == Code("RIFF") || c.id == Code("LIST")) {
            if (c.size < 4) bad("list without a type", pos);
            c.listType = Fields(src, pos + 8, 4).u32();
            c.children = ReadChunks(src, pos + 12, pos + 8 + c.size);
        }
        chunks.push_back(std::move(c));
        pos = next;
    }
    return chunks;
}

inline void ExpectNames(const std::vector<Chunk>& chunks, const std::vector<std::string>& names, const std::string& where) {
    std::string got, want;
    for (const Chunk& c : chunks) got.append("[").append(c.name()).append("]");
    for (const std::string& n : names) want.append("[").append(n).append("]");
    if (got != want) bad(where + " holds " + got + ", expected " + want, chunks.empty() ? 0 : chunks.front().pos);
}

inline Frame FrameAtChunk(const ByteSource& src, std::uint64_t chunkPos, std::uint32_t id, std::uint32_t size, bool key) {
    Fields head(src, chunkPos, 8);
    if (head.u32() != id) bad(std::string("an index points at a chunk that is not ").append(FourCCText(id)), chunkPos);
    if (head.u32() != size) bad("an index gives a size other than its chunk's", chunkPos);
    return Frame{chunkPos + 8, size, key};
}

}  // namespace detail

inline AviFile ReadAvi(const ByteSource& src) {
    using namespace detail;
    AviFile f;
    const std::vector<Chunk> top = ReadChunks(src, 0, src.size());
    if (top.empty() || top[0].id != Code("RIFF") || top[0].listType != Code("AVI ")) bad("not a RIFF AVI file", 0);
    for (std::size_t i = 1; i < top.size(); ++i)
        if (top[i].id != Code("RIFF") || top[i].listType != Code("AVIX")) bad("a part that is not RIFF AVIX", top[i].pos);

    const Chunk& riff = top[0];
    ExpectNames(riff.children, {"LIST hdrl", "LIST movi", "idx1"}, "RIFF AVI");
    const Chunk& hdrl = riff.children[0];
    if (hdrl.children.empty() || hdrl.children[0].id != Code("avih")) bad("hdrl does not start with avih", hdrl.pos);

    Fields avih(src, hdrl.children[0].dataPos(), hdrl.children[0].size);
    if (avih.left() != 56) bad("avih is not 56 bytes", hdrl.children[0].pos);
    f.microSecPerFrame = avih.u32();
    f.maxBytesPerSec = avih.u32();
    f.paddingGranularity = avih.u32();
    f.flags = avih.u32();
    f.totalFrames = avih.u32();
    f.initialFrames = avih.u32();
    f.streams = avih.u32();
    f.suggestedBufferSize = avih.u32();
    f.width = avih.u32();
    f.height = avih.u32();

    if (f.streams == 0) {
        ExpectNames(hdrl.children, {"avih"}, "hdrl");
    } else {
        if (hdrl.children.size() != 3 || hdrl.children[1].listType != Code("strl")) bad("hdrl is not avih, strl, odml", hdrl.pos);
        f.openDml = hdrl.children[1].children.size() == 3 && hdrl.children[1].children[2].id == Code("indx");
        ExpectNames(hdrl.children, {"avih", "LIST strl", f.openDml ? "LIST odml" : "JUNK"}, "hdrl");
        const Chunk& strl = hdrl.children[1];
        ExpectNames(strl.children, {"strh", "strf", f.openDml ? "indx" : "JUNK"}, "strl");

        Fields strh(src, strl.children[0].dataPos(), strl.children[0].size);
        if (strh.left() != 56) bad("strh is not 56 bytes", strl.children[0].pos);
        f.fccType = strh.u32();
        f.fccHandler = strh.u32();
        f.strhFlags = strh.u32();
        strh.u32();  // wPriority, wLanguage
        strh.u32();  // dwInitialFrames
        f.scale = strh.u32();
        f.rate = strh.u32();
        f.start = strh.u32();
        f.length = strh.u32();
        f.strhSuggestedBufferSize = strh.u32();
        f.quality = strh.u32();
        f.sampleSize = strh.u32();
        for (std::int16_t& r : f.rect) r = static_cast<std::int16_t>(strh.u16());

        f.format = src.bytes(strl.children[1].dataPos(), strl.children[1].size);
    }
    if (f.openDml) {
        const Chunk& indxChunk = hdrl.children[1].children[2];
        Fields indx(src, indxChunk.dataPos(), indxChunk.size);
        if (indx.u16() != 4) bad("indx wLongsPerEntry is not 4", indxChunk.pos);
        if (indx.u8() != 0) bad("indx sub-type is not 0", indxChunk.pos);
        if (indx.u8() != 0) bad("indx is not an index of indexes", indxChunk.pos);
        const std::uint32_t inUse = indx.u32();
        f.superIndexChunkId = indx.u32();
        f.chunkId = f.superIndexChunkId;
        indx.u32(), indx.u32(), indx.u32();
        if (indx.left() % 16 != 0) bad("indx entries are not 16 bytes each", indxChunk.pos);
        f.superIndexCapacity = static_cast<std::uint32_t>(indx.left() / 16);
        if (inUse > f.superIndexCapacity) bad("indx uses more entries than it holds", indxChunk.pos);
        for (std::uint32_t i = 0; i < f.superIndexCapacity; ++i) {
            SuperIndexEntry e{indx.u64(), indx.u32(), indx.u32()};
            if (i < inUse)
                f.superIndex.push_back(e);
            else if (e.offset != 0 || e.size != 0 || e.duration != 0)
                bad("an unused indx entry is not zero", indxChunk.pos);
        }

        const Chunk& odml = hdrl.children[2];
        ExpectNames(odml.children, {"dmlh"}, "odml");
        Fields dmlh(src, odml.children[0].dataPos(), odml.children[0].size);
        if (dmlh.left() != 248) bad("dmlh is not 248 bytes", odml.children[0].pos);
        f.dmlhTotalFrames = dmlh.u32();
    }

    if (!f.openDml && top.size() > 1) bad("parts beyond the first without OpenDML headers", top[1].pos);

    // Each part: frames, then its ix00 (in OpenDML files, where it has frames).
    for (const Chunk& riffPart : top) {
        Part p;
        p.riffType = riffPart.listType;
        p.pos = riffPart.pos;
        p.bytes = 8 + riffPart.size + (riffPart.size & 1);
        const Chunk* movi = nullptr;
        if (p.riffType == Code("AVIX")) {
            ExpectNames(riffPart.children, {"LIST movi"}, "RIFF AVIX");
        }
        movi = &riffPart.children[p.riffType == Code("AVIX") ? 0 : 1];
        for (std::size_t i = 0; i < movi->children.size(); ++i) {
            const Chunk& c = movi->children[i];
            if (c.id == Code("ix00")) {
                if (i + 1 != movi->children.size()) bad("ix00 is not the movi list's last chunk", c.pos);
                p.standardIndex = c;
                continue;
            }
            if (f.chunkId == 0 && !f.openDml && (c.id == Code("00db") || c.id == Code("00dc"))) f.chunkId = c.id;
            if (c.id != f.chunkId || f.chunkId == 0) bad(std::string("movi holds a ").append(FourCCText(c.id)), c.pos);
            p.frames.push_back(Frame{c.dataPos(), c.size, true});
        }
        if (f.openDml && p.frames.empty() != !p.standardIndex) bad("a part's frames and its ix00 disagree", movi->pos);
        if (!f.openDml && p.standardIndex) bad("ix00 in a file without OpenDML headers", p.standardIndex->pos);
        if (p.standardIndex) {
            Fields ix(src, p.standardIndex->dataPos(), p.standardIndex->size);
            if (ix.u16() != 2) bad("ix00 wLongsPerEntry is not 2", p.standardIndex->pos);
            if (ix.u8() != 0) bad("ix00 sub-type is not 0", p.standardIndex->pos);
            if (ix.u8() != 1) bad("ix00 is not an index of chunks", p.standardIndex->pos);
            const std::uint32_t n = ix.u32();
            if (ix.u32() != f.chunkId) bad("ix00 names another chunk id", p.standardIndex->pos);
            p.ixBase = ix.u64();
            ix.u32();
            if (ix.left() != std::size_t{n} * 8) bad("ix00 size does not match its entry count", p.standardIndex->pos);
            for (std::uint32_t k = 0; k < n; ++k) {
                const std::uint64_t dataPos = p.ixBase + ix.u32();
                const std::uint32_t size = ix.u32();
                const Frame fr = FrameAtChunk(src, dataPos - 8, f.chunkId, size & 0x7FFFFFFFu, (size & 0x80000000u) == 0);
                p.byStandardIndex.push_back(fr);
            }
        }
        f.parts.push_back(std::move(p));
    }

    // idx1: offsets count from the first part's "movi" code.
    const Chunk& movi0 = riff.children[1];
    const Chunk& idx1 = riff.children[2];
    if (idx1.size % 16 != 0) bad("idx1 entries are not 16 bytes each", idx1.pos);
    Fields idx(src, idx1.dataPos(), idx1.size);
    while (idx.left() > 0) {
        const std::uint32_t id = idx.u32();
        const std::uint32_t flags = idx.u32();
        const std::uint32_t offset = idx.u32();
        const std::uint32_t size = idx.u32();
        f.legacyIds.push_back(id);
        f.byLegacyIndex.push_back(FrameAtChunk(src, movi0.dataPos() + offset, id, size, (flags & 0x10) != 0));
    }

    // The super index: each entry must be one of the ix00 chunks.
    for (const SuperIndexEntry& e : f.superIndex) {
        const Part* owner = nullptr;
        for (const Part& p : f.parts)
            if (p.standardIndex && p.standardIndex->pos == e.offset) owner = &p;
        if (owner == nullptr) bad("a super index entry points at no ix00 chunk", e.offset);
        if (e.size != 8 + owner->standardIndex->size) bad("a super index entry's size is not its ix00's", e.offset);
        if (e.duration != owner->byStandardIndex.size()) bad("a super index entry's duration is not its ix00's frames", e.offset);
        f.bySuperIndex.insert(f.bySuperIndex.end(), owner->byStandardIndex.begin(), owner->byStandardIndex.end());
    }
    return f;
}

// What readers make of a file that may be cut off anywhere. Each list holds the frames one kind
// of reader would take, in order.
struct CutView {
    bool isAvi = false;       // RIFF "AVI " with a whole hdrl list and the head of a movi list
    bool unfinished = false;  // the writer's mark in the reserved bytes of dmlh
    bool hasIndexFlag = false;
    bool openDml = false;     // the header holds indx rather than the JUNK of its room
    std::uint32_t avihFrames = 0;
    std::uint32_t streamLength = 0;
    // The platform's AVI 1.0 library: it finds idx1 among the top-level chunks after the movi
    // list, within the RIFF's size (JUNK it skips, any other chunk it reads whole, and then goes
    // on from that chunk's last byte, pad or not); with AVIF_HASINDEX set and no idx1 found it
    // lists no frames; with the flag clear, or an idx1 it cannot read, it walks the movi list
    // within the list's size, and any chunk there other than a stream's keeps the file shut.
    bool aviOneOpens = false;
    std::vector<Frame> aviOne;
    std::size_t aviOneExtras = 0;  // chunks other than JUNK it read whole looking for idx1
    // The first idx1 between the movi list's end and the end of the file, as FFmpeg looks for it.
    std::optional<std::vector<Frame>> idx1AfterMovi;
    // The super index's entries in use, each resolved through its ix00.
    std::vector<Frame> bySuperIndex;
    // Chunk by chunk from the first movi list on, across the part heads, up to the first chunk
    // that is incomplete or of a kind the writer does not put there.
    std::vector<Frame> scanned;
    std::vector<std::size_t> scannedParts;  // how many of them each part holds
    std::uint64_t scanEnd = 0;              // where the scan stopped
    // Reading on from there as FFmpeg does when it meets something that is not a chunk: byte by
    // byte until eight bytes look like a frame's chunk header (or one of the chunks it skips).
    std::vector<Frame> resynced;
};

namespace detail {

// A stream's number from a chunk id's first two characters, as the platform's library reads it.
inline unsigned StreamOf(std::uint32_t id) {
    const auto hex = [](unsigned c) { return c >= 'A' ? c - 'A' + 10 : c - '0'; };
    return static_cast<std::uint16_t>((hex(id & 0xFF) << 4) + hex(id >> 8 & 0xFF));
}

}  // namespace detail

inline CutView ReadCut(const ByteSource& src) {
    using namespace detail;
    CutView v;
    const std::uint64_t size = src.size();
    const auto has = [&](std::uint64_t pos, std::uint64_t n) { return pos <= size && n <= size - pos; };
    const auto u32at = [&](std::uint64_t pos) { return Fields(src, pos, 4).u32(); };
    if (!has(0, 24) || u32at(0) != Code("RIFF") || u32at(8) != Code("AVI ") || u32at(12) != Code("LIST") ||
        u32at(20) != Code("hdrl"))
        return v;
    const std::uint64_t riffEnd = 8 + std::uint64_t{u32at(4)};
    const std::uint32_t hdrlSize = u32at(16);
    const std::uint64_t moviPos = 20 + std::uint64_t{hdrlSize} + (hdrlSize & 1);
    if (!has(moviPos, 12) || u32at(moviPos) != Code("LIST") || u32at(moviPos + 8) != Code("movi")) return v;
    v.isAvi = true;

    const std::vector<Chunk> hdrl = ReadChunks(src, 24, 20 + std::uint64_t{hdrlSize});
    if (hdrl.empty() || hdrl[0].id != Code("avih") || hdrl[0].size != 56) bad("hdrl does not start with avih", 24);
    Fields avih(src, hdrl[0].dataPos(), 56);
    avih.u32(), avih.u32(), avih.u32();
    v.hasIndexFlag = (avih.u32() & 0x10) != 0;
    v.avihFrames = avih.u32();
    avih.u32();
    const std::uint32_t streams = avih.u32();
    std::uint32_t frameId = 0;
    for (const Chunk& c : hdrl) {
        if (c.listType == Code("strl")) {
            for (const Chunk& s : c.children) {
                if (s.id == Code("strh")) v.streamLength = Fields(src, s.dataPos() + 32, 4).u32();
                if (s.id == Code("strf")) {
                    const std::uint32_t compression = Fields(src, s.dataPos() + 16, 4).u32();
                    frameId = MakeFourCC('0', '0', 'd', compression == 0 || compression == 3 ? 'b' : 'c');
                }
                if (s.id == Code("indx")) {
                    v.openDml = true;
                    Fields indx(src, s.dataPos(), s.size);
                    indx.u32();
                    const std::uint32_t inUse = indx.u32();
                    indx.u32(), indx.u32(), indx.u32(), indx.u32();
                    for (std::uint32_t i = 0; i < inUse; ++i) {
                        const std::uint64_t at = indx.u64();
                        const std::uint32_t bytes = indx.u32();
                        const std::uint32_t duration = indx.u32();
                        if (!has(at, bytes) || bytes < 32 || u32at(at) != Code("ix00") || u32at(at + 4) != bytes - 8)
                            bad("a super index entry points at no whole ix00", at);
                        Fields ix(src, at + 8, bytes - 8);
                        ix.u32();
                        const std::uint32_t n = ix.u32();
                        ix.u32();
                        const std::uint64_t base = ix.u64();
                        ix.u32();
                        if (n != duration || ix.left() != std::size_t{n} * 8) bad("an ix00 disagrees with its entry", at);
                        for (std::uint32_t k = 0; k < n; ++k) {
                            const std::uint64_t data = base + ix.u32();
                            const std::uint32_t sz = ix.u32();
                            if (data < 8 || !has(data - 8, 8 + (sz & 0x7FFFFFFFu)))
                                bad("an ix00 entry points past the end of the file", data);
                            v.bySuperIndex.push_back(FrameAtChunk(src, data - 8, frameId, sz & 0x7FFFFFFFu, (sz & 0x80000000u) == 0));
                        }
                    }
                }
            }
        }
        if (c.listType == Code("odml") || (c.id == Code("JUNK") && c.size == 260)) {
            const std::vector<std::uint8_t> mark = src.bytes(c.dataPos() + 4 + 8 + 4, 16);
            v.unfinished = std::string(mark.begin(), mark.end()) == "Snapmoth writing";
        }
    }
    if (frameId == 0) return v;

    const std::uint32_t moviSize = u32at(moviPos + 4);
    const std::uint64_t moviCode = moviPos + 8;
    const std::uint64_t moviEnd = moviCode + moviSize + (moviSize & 1);
    const auto frameAt = [&](std::uint64_t chunkPos, std::uint32_t sz, bool key) {
        if (!has(chunkPos, 8 + std::uint64_t{sz})) bad("an index points past the end of the file", chunkPos);
        return FrameAtChunk(src, chunkPos, frameId, sz, key);
    };

    // The platform's library.
    if (moviPos < riffEnd) {
        bool hasIndex = v.hasIndexFlag;
        std::uint64_t p = moviEnd;
        std::optional<Chunk> idx1;
        while (p < riffEnd && has(p, 8)) {
            const std::uint32_t id = u32at(p), sz = u32at(p + 4);
            if (id == Code("idx1")) {
                idx1 = Chunk{id, 0, p, sz, {}};
                break;
            }
            if (id == Code("JUNK")) {
                p += 8 + std::uint64_t{sz} + (sz & 1);
                continue;
            }
            if (!has(p + 8, sz)) break;
            ++v.aviOneExtras;
            p += 8 + std::uint64_t{sz};
        }
        std::vector<Frame> frames;
        if (idx1 && idx1->size > 0) {
            if (!has(idx1->dataPos(), idx1->size) || idx1->size % 16 != 0) {
                hasIndex = false;
            } else {
                Fields idx(src, idx1->dataPos(), idx1->size);
                std::uint64_t base = 0;
                bool first = true;
                while (idx.left() > 0 && hasIndex) {
                    const std::uint32_t id = idx.u32(), flags = idx.u32(), offset = idx.u32(), sz = idx.u32();
                    if (StreamOf(id) > streams) hasIndex = false;
                    if (first) base = moviCode - offset + 4;
                    first = false;
                    if (hasIndex) frames.push_back(frameAt(base + offset, sz, (flags & 0x10) != 0));
                }
            }
        }
        v.aviOneOpens = true;
        if (!hasIndex) {
            frames.clear();
            for (std::uint64_t q = moviCode + 4; q < moviEnd && has(q, 8);) {
                const std::uint32_t id = u32at(q), sz = u32at(q + 4);
                if (StreamOf(id) > streams) {
                    v.aviOneOpens = false;
                    break;
                }
                frames.push_back(Frame{q + 8, sz, frames.empty()});
                q += 8 + std::uint64_t{sz} + (sz & 1);
            }
        }
        if (v.aviOneOpens) v.aviOne = frames;
    }

    // FFmpeg's search for idx1.
    for (std::uint64_t p = moviSize != 0 ? moviEnd : size; has(p, 8);) {
        const std::uint32_t id = u32at(p), sz = u32at(p + 4);
        if (id == Code("idx1")) {
            if (!has(p + 8, sz)) break;
            std::vector<Frame> frames;
            Fields idx(src, p + 8, sz);
            while (idx.left() >= 16) {
                idx.u32();
                const std::uint32_t flags = idx.u32(), offset = idx.u32(), entrySize = idx.u32();
                frames.push_back(frameAt(moviCode + offset, entrySize, (flags & 0x10) != 0));
            }
            v.idx1AfterMovi = frames;
            break;
        }
        p += 8 + std::uint64_t{sz} + (sz & 1);
    }

    // Scanning.
    v.scannedParts.push_back(0);
    std::uint64_t p = moviCode + 4;
    for (; has(p, 8);) {
        const std::uint32_t id = u32at(p), sz = u32at(p + 4);
        const std::uint64_t whole = 8 + std::uint64_t{sz} + (sz & 1);
        if (id == frameId && has(p, whole)) {
            v.scanned.push_back(Frame{p + 8, sz, true});
            ++v.scannedParts.back();
        } else if ((id == Code("ix00") || id == Code("idx1") || id == Code("JUNK")) && has(p, whole)) {
        } else if (id == Code("RIFF") && has(p, 24) && u32at(p + 8) == Code("AVIX") && u32at(p + 12) == Code("LIST") &&
                   u32at(p + 20) == Code("movi")) {
            v.scannedParts.push_back(0);
            p += 24;
            continue;
        } else {
            break;
        }
        p += whole;
    }
    v.scanEnd = std::min(p, size);

    v.resynced = v.scanned;
    const std::vector<std::uint8_t> rest = src.bytes(v.scanEnd, static_cast<std::size_t>(size - v.scanEnd));
    const auto at = [&](std::size_t q) { return Fields::Le32(rest.data() + q); };
    for (std::size_t q = 0; q + 8 <= rest.size();) {
        const std::uint8_t* tag = rest.data() + q;
        const std::uint64_t sz = at(q + 4);
        const bool fits = sz <= rest.size() - q - 8;
        const std::uint64_t whole = 8 + sz + (sz & 1);
        if (tag[0] == '0' && tag[1] == '0' && tag[2] == 'd' && (tag[3] == 'b' || tag[3] == 'c') && fits) {
            v.resynced.push_back(Frame{v.scanEnd + q + 8, static_cast<std::uint32_t>(sz), true});
            q += static_cast<std::size_t>(whole);
        } else if ((at(q) == Code("ix00") || at(q) == Code("idx1") || at(q) == Code("JUNK")) && fits) {
            q += static_cast<std::size_t>(whole);
        } else if (at(q) == Code("RIFF") || at(q) == Code("LIST")) {
            q += 12;
        } else {
            ++q;
        }
    }
    return v;
}

}  // namespace snapmoth::avitest
