// AVI 2.0 (OpenDML) writing: RIFF parts, the legacy index of the first part, the standard index
// of every part and the super index in the header, in the order of writes that keeps a file
// readable wherever it is cut off (avi_layout.h says what that order keeps true).
#include "avi/avi_writer.h"

#include "avi/avi_layout.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace snapmoth {
using namespace avi_layout;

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

}  // namespace snapmoth
