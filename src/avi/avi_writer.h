// The program's own AVI file writer: one video stream, written as AVI 2.0 (OpenDML) so that a
// recording of any length stays valid, while a file under the first part's limit stays a plain
// AVI 1.0 for readers that know nothing else. The file stays readable when the program dies while
// writing it, and a file left unfinished can be continued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace snapmoth {

// Where the writer's bytes go: a file on disk in the program, memory in the tests. Offsets are
// absolute and 64-bit.
class AviOutput {
public:
    // Writes all of bytes at offset; false when not all of them could be written (a full disk).
    virtual bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Ends the file at size, which is never past the furthest byte written.
    virtual bool truncate(std::uint64_t size) = 0;

protected:
    ~AviOutput() = default;
};

// The bytes of an existing file, for continuing it.
class AviInput {
public:
    virtual std::uint64_t size() const = 0;
    // Fills into from offset; false when the file does not hold all of those bytes.
    virtual bool readAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;

protected:
    ~AviInput() = default;
};

constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

inline constexpr std::uint32_t kStreamTypeVideo = MakeFourCC('v', 'i', 'd', 's');

// rcFrame as the stream header stores it: four 16-bit coordinates.
struct AviFrameRect {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;
    bool operator==(const AviFrameRect&) const = default;
};

// The fields of the stream information record that reach the file's stream header. The stream's
// length is counted by the writer; dwSuggestedBufferSize is raised to the largest frame written.
struct AviStreamHeader {
    std::uint32_t fccType = kStreamTypeVideo;
    std::uint32_t fccHandler = 0;  // the compressor's code, 0 for none
    std::uint32_t dwFlags = 0;
    std::uint32_t dwScale = 1;
    std::uint32_t dwRate = 0;  // frames per dwScale seconds
    std::uint32_t dwQuality = 0;
    std::uint32_t dwSuggestedBufferSize = 0;
    AviFrameRect rcFrame;
    bool operator==(const AviStreamHeader&) const = default;
};

struct AviWriterLimits {
    // The most bytes one RIFF part may take, its own 8-byte header included. 1 GiB keeps the first
    // part readable by AVI 1.0 readers (they take 32-bit signed offsets) and is what OpenDML
    // writers commonly use; every part must stay below 4 GiB.
    std::uint64_t partBytes = std::uint64_t{1} << 30;
    // Room reserved in the header for the super index: one entry per part, so with 1 GiB parts
    // 4096 entries (64 KiB of header) hold a 4 TiB file.
    std::uint32_t superIndexEntries = 4096;
    // The most frames written before the writer flushes on its own (see AviWriter::flush).
    std::uint32_t flushFrames = 64;
};

// What AviWriter::readBack found in a file the writer wrote.
struct AviExisting {
    bool unfinished = false;   // still marked as being written: its writer never closed it
    std::uint32_t frames = 0;  // the complete frames it holds, over every part
    AviStreamHeader header;    // as its stream header says (the buffer size raised by the writer)
    std::vector<std::uint8_t> format;
};

// Writes one AVI file through an AviOutput, in the steps the encoder takes: create the stream,
// set its format, write the frames (flushing now and then), close. Frame bytes go straight to the
// output, uncopied.
//
// The finished file is
//   RIFF "AVI "  LIST hdrl (avih, LIST strl (strh, strf, indx), LIST odml (dmlh))
//                LIST movi (00db|00dc frames..., ix00)  idx1
//   RIFF "AVIX"  LIST movi (frames..., ix00)            (as many as needed)
// where every RIFF stays within AviWriterLimits::partBytes, idx1 covers the first part's frames,
// each ix00 its own part's, and the super index (indx) points at every ix00. A file that never
// needs a second part is a plain AVI 1.0: indx and the odml list stay the JUNK that reserves
// their room, and its one part has no ix00.
//
// Once a frame has been refused, every later one is too; close() still ends the file on the last
// frame that was accepted, with all its headers and indexes, so the file stays readable. Room for
// those indexes is claimed on the output before a frame is accepted, so that holds even when the
// disk is full.
//
// While it is written, the file is marked unfinished (in the reserved bytes of dmlh, which are
// JUNK while the file has one part) and cut off after any write it still reads as every frame
// up to the last flush, in AVI 1.0 readers too: between flushes the frame counts and the movi
// list's size stay at the last flush, and AVIF_HASINDEX is clear whenever the bytes after the
// last frame are no index, so that readers walk the movi list instead. Once a second part has
// begun, the first is finished for good: AVI 1.0 readers read it whole (and, as when the file is
// finished, are told the stream is as long as every part together), OpenDML readers every frame.
class AviWriter {
public:
    explicit AviWriter(AviOutput& output, AviWriterLimits limits = {});
    ~AviWriter();  // closes the file if close() was not called
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // The one video stream; false if there is one already, or after the first frame.
    bool createStream(const AviStreamHeader& header);
    // The stream format: a BITMAPINFOHEADER and its colour table, as raw bytes. Before the first
    // frame only.
    bool setFormat(std::span<const std::uint8_t> format);
    // Appends one frame (one sample). False when it could not be written whole, or does not fit a
    // part, or the file has no room left for another part, or no stream and format were set.
    // Flushes after every AviWriterLimits::flushFrames frames.
    bool writeFrame(std::span<const std::uint8_t> frame, bool keyFrame);
    // Brings the headers up to date with every frame written so far, and the index too unless
    // rewriting it would cost more than a small share of the frames written since it last was.
    // False when anything failed, now or before.
    bool flush();
    // Finishes every header, index and size field, ends the file there and unmarks it. False when
    // anything failed, now or before; the file then holds the frames accepted until the failure.
    bool close();

    // Reads back a file this writer wrote, instead of creating a stream, through input, which
    // reads the file the output writes: its stream header, format, and the complete frames it
    // holds. Writes nothing; until resume() the writer is idle, and closing it leaves the file as
    // it is. Nothing when the file is not one this writer wrote (or too damaged to continue).
    std::optional<AviExisting> readBack(AviInput& input);
    // Continues the file readBack() read: drops whatever follows its last complete frame, then
    // goes on as if those frames had just been written (same parts, indexes and limits; the
    // super index keeps the room the file reserved). Frames written after the last index that
    // reached the disk count as delta frames, but for the file's first and those of an
    // uncompressed stream. False for a finished file, which is never appended to, or when
    // writing failed.
    bool resume();

private:
    struct Part {
        std::uint64_t start = 0;     // where its RIFF chunk begins
        std::uint64_t moviList = 0;  // where its LIST movi chunk begins
        bool first = true;
    };
    // One frame of the part being written: its chunk's offset from the part's "movi" code, its
    // data size, and whether it is a key frame.
    struct FrameEntry {
        std::uint32_t offset;
        std::uint32_t size;
        bool keyFrame;
    };
    struct SuperIndexEntry {
        std::uint64_t offset;  // of the ix00 chunk
        std::uint32_t size;    // of the whole ix00 chunk
        std::uint32_t duration;
    };
    struct Recovered;

    bool fail();
    bool layOut();
    bool startPart();
    bool finishPart(bool lastPart);
    bool update();
    bool sealPart();
    bool unseal(std::uint64_t nextChunk);
    std::uint64_t indexBytes(std::size_t frames, bool standardIndex) const;
    std::size_t finishedParts() const;
    bool claim(std::uint64_t size);
    bool reserveClosingRoom();
    bool writeZeros(std::uint64_t from, std::uint64_t to);
    std::vector<std::uint8_t> headerBytes() const;
    bool writeHeader();
    bool writeMoviSize(std::uint64_t moviEnd);
    bool writePartSizes(std::uint64_t partEnd);
    void appendStandardIndex(std::vector<std::uint8_t>& bytes) const;
    void appendLegacyIndex(std::vector<std::uint8_t>& bytes) const;
    std::uint32_t chunkId() const;
    bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    std::unique_ptr<Recovered> recover(AviInput& input);

    AviOutput& output_;
    AviWriterLimits limits_;
    bool hasStream_ = false;
    AviStreamHeader header_;
    std::vector<std::uint8_t> format_;
    bool laidOut_ = false;
    bool failed_ = false;
    bool closed_ = false;
    bool closeResult_ = false;
    bool idle_ = false;  // reading an existing file back: nothing may be written
    std::unique_ptr<Recovered> recovered_;  // what readBack() found, until resume()

    std::uint64_t end_ = 0;        // end of what the file holds so far (the next chunk's place)
    std::uint64_t allocated_ = 0;  // furthest byte the output has taken
    Part part_;
    bool partOpen_ = false;
    std::vector<FrameEntry> frames_;  // of the part being written only
    // An index of the part being written lies at end_, this long: the state after a flush that
    // wrote one. The next frame goes over it.
    bool sealed_ = false;
    std::uint64_t sealedBytes_ = 0;
    std::uint64_t bytesSinceIndex_ = 0;  // frame chunks written since the part's index last was
    std::uint32_t framesSinceFlush_ = 0;
    std::vector<SuperIndexEntry> superIndex_;  // finished parts, then the sealed part
    std::vector<std::uint8_t> scratch_;

    // What the header says besides the stream: the first RIFF's size and AVIF_HASINDEX follow
    // the steps above; the counts are those of the last flush.
    std::uint32_t firstRiffSize_ = 0;
    bool hasIndex_ = false;
    bool unfinished_ = true;
    std::vector<std::uint8_t> diskHeader_;  // the header as last written; empty when not known

    std::uint32_t totalFrames_ = 0;
    std::uint32_t firstPartFrames_ = 0;
    std::uint32_t largestFrame_ = 0;
};

}  // namespace snapmoth
