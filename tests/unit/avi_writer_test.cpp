// The AVI writer's files read back chunk by chunk: layout, sizes, every index and header count,
// part limits, 64-bit offsets, and a disk that fills up at every possible byte.
#include "avi/avi_writer.h"

#include "avi_riff_reader.h"
#include "avi_test_outputs.h"
#include "avi_writer_plans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace snapmoth {
namespace {

using avitest::AviFile;
using avitest::BitmapInfo;
using avitest::ByteSource;
using avitest::ExpectHolds;
using avitest::FrameBytes;
using avitest::FullDisk;
using avitest::kBiRgb;
using avitest::MemoryFile;
using avitest::Plan;
using avitest::ReadAvi;
using avitest::Sizes;
using avitest::SparseFile;
using avitest::VideoHeader;
using avitest::WriteFile;
using avitest::WriteFrames;

struct LayoutCase {
    const char* name;
    Plan plan;
    AviWriterLimits limits;
    bool openDml;
};

TEST(AviWriter, FilesReadBackChunkByChunkWithEveryIndexAgreeing) {
    const std::vector<bool> everyFifthKey = [] {
        std::vector<bool> k(40);
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = i % 5 == 0;
        return k;
    }();
    const LayoutCase cases[] = {
        {"no frames", {}, {}, false},
        {"one frame", {{16 * 8 * 3}}, {}, false},
        {"odd and empty frames are padded", {{1, 3, 0, 5, 1001, 2, 7}}, {}, false},
        {"many parts, few key frames", {Sizes(40, 1000, 40), everyFifthKey}, {4096, 64}, true},
        {"one frame per part", {Sizes(9, 900, 9)}, {1800, 16}, true},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file;
        bool closed = false;
        ASSERT_EQ(WriteFile(file, c.plan, c.limits, &closed), c.plan.sizes.size());
        EXPECT_TRUE(closed);
        const AviFile f = ReadAvi(file);
        ExpectHolds(file, f, c.plan, c.plan.sizes.size(), c.limits);
        EXPECT_EQ(f.openDml, c.openDml);
    }
}

TEST(AviWriter, ManyPartsSplitWhereTheNextFrameWouldPassTheLimit) {
    // Every limit in a range, so that frames, indexes and part heads meet the limit exactly.
    const Plan plan{Sizes(30, 90, 13)};
    std::size_t seenParts = 0;
    for (std::uint64_t limit = 1100; limit <= 1400; ++limit) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const AviWriterLimits limits{limit, 16};
        MemoryFile file;
        ASSERT_EQ(WriteFile(file, plan, limits), plan.sizes.size());
        const AviFile f = ReadAvi(file);
        ExpectHolds(file, f, plan, plan.sizes.size(), limits);
        // A part ends only when the next frame would not have fitted.
        for (std::size_t p = 0; p + 1 < f.parts.size(); ++p) {
            const std::uint64_t nextChunk = 8 + f.parts[p + 1].frames[0].size + (f.parts[p + 1].frames[0].size & 1);
            const std::uint64_t moreIndex = 8 + (p == 0 ? 16 : 0);
            EXPECT_GT(f.parts[p].bytes + nextChunk + moreIndex, limit) << "part " << p << " closed early";
        }
        seenParts = std::max(seenParts, f.parts.size());
        if (HasFailure()) break;
    }
    EXPECT_GT(seenParts, 2u);
}

TEST(AviWriter, HeadersCarryTheStreamHeaderAndTheFormat) {
    struct Case {
        const char* name;
        std::uint32_t compression;
        std::uint32_t colours;
        const char* chunkId;
    };
    const Case cases[] = {
        {"uncompressed bitmap", kBiRgb, 0, "00db"},
        {"bit fields", 3, 0, "00db"},
        {"run-length with a colour table", 1, 256, "00dc"},
        {"a codec's FOURCC", MakeFourCC('c', 'v', 'i', 'd'), 0, "00dc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviStreamHeader h;
        h.fccHandler = MakeFourCC('m', 'r', 'l', 'e');
        h.dwFlags = 0;
        h.dwScale = 1;
        h.dwRate = 18;
        h.dwQuality = 7500;
        h.dwSuggestedBufferSize = 5000;
        h.rcFrame = {0, 0, 316, 236};
        const std::vector<std::uint8_t> format = BitmapInfo(316, -236, 8, c.compression, c.colours);
        MemoryFile file;
        {
            AviWriter w(file);
            ASSERT_TRUE(w.createStream(h));
            ASSERT_TRUE(w.setFormat(format));
            ASSERT_TRUE(w.writeFrame(FrameBytes(0, 4000), true));
            ASSERT_TRUE(w.writeFrame(FrameBytes(1, 6001), true));
            ASSERT_TRUE(w.close());
        }
        const AviFile f = ReadAvi(file);
        EXPECT_EQ(f.microSecPerFrame, 55556u);
        EXPECT_EQ(f.flags & 0x10, 0x10u) << "AVIF_HASINDEX";
        EXPECT_EQ(f.streams, 1u);
        EXPECT_EQ(f.width, 316u);
        EXPECT_EQ(f.height, 236u) << "a top-down bitmap is as high as a bottom-up one";
        EXPECT_EQ(f.suggestedBufferSize, 6001u) << "raised to the largest frame";
        EXPECT_EQ(f.maxBytesPerSec, 6001u * 18);
        EXPECT_EQ(f.fccType, kStreamTypeVideo);
        EXPECT_EQ(f.fccHandler, h.fccHandler);
        EXPECT_EQ(f.scale, 1u);
        EXPECT_EQ(f.rate, 18u);
        EXPECT_EQ(f.start, 0u);
        EXPECT_EQ(f.length, 2u);
        EXPECT_EQ(f.quality, 7500u);
        EXPECT_EQ(f.sampleSize, 0u);
        EXPECT_EQ(std::vector<std::int16_t>(f.rect, f.rect + 4), (std::vector<std::int16_t>{0, 0, 316, 236}));
        EXPECT_EQ(f.format, format);
        EXPECT_EQ(avitest::FourCCText(f.chunkId), c.chunkId);
        EXPECT_EQ(f.parts.size(), 1u);
    }
}

TEST(AviWriter, SuggestedBufferSizeKeepsTheStreamHeadersWhenFramesAreSmaller) {
    MemoryFile file;
    AviWriter w(file);
    AviStreamHeader h = VideoHeader(16, 8);
    h.dwSuggestedBufferSize = 384;
    ASSERT_TRUE(w.createStream(h));
    ASSERT_TRUE(w.setFormat(BitmapInfo(16, 8, 24, MakeFourCC('c', 'v', 'i', 'd'))));
    ASSERT_TRUE(w.writeFrame(FrameBytes(0, 100), true));
    ASSERT_TRUE(w.close());
    const AviFile f = ReadAvi(file);
    EXPECT_EQ(f.strhSuggestedBufferSize, 384u);
    EXPECT_EQ(f.suggestedBufferSize, 384u);
}

// Every capacity from an empty disk to one that holds the whole file, for each way a disk takes
// the write that does not fit.
struct FullDiskCase {
    const char* name;
    Plan plan;
    AviWriterLimits limits;
    std::size_t leastParts;
    FullDisk mode = FullDisk::ShortWrite;
};

std::vector<FullDiskCase> FullDiskCases() {
    const Plan parts{{300, 301, 7, 0, 1, 512, 299, 300, 1000, 3, 64, 65}, {true, false, false, true}};
    // Flushing the headers (and the indexes that frames then go over) takes no room of its own.
    const FullDiskCase cases[] = {
        {"parts", parts, {1500, 8}, 3},
        {"parts flushed every 2 frames", parts, {1500, 8, 2}, 3},
        // idx1 written at the first flush, a small frame over it, then flushes without it.
        {"one part flushed at every frame", {{2000, 5, 2001, 0}, {true, false}}, {1 << 30, 8, 1}, 1},
    };
    std::vector<FullDiskCase> all;
    for (const FullDisk mode : {FullDisk::ShortWrite, FullDisk::NothingWritten}) {
        for (FullDiskCase c : cases) {
            c.mode = mode;
            all.push_back(c);
        }
    }
    return all;
}

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class AviWriterFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(AviWriterFullDisk, LeavesAReadableFileWithExactlyTheAcceptedFrames) {
    const FullDiskCase& c = GetParam();
    SCOPED_TRACE(c.name);
    const Plan& plan = c.plan;
    const AviWriterLimits limits = c.limits;
    MemoryFile whole;
    ASSERT_EQ(WriteFile(whole, {}, limits), 0u);
    const std::uint64_t emptyFile = whole.size();
    MemoryFile full;
    ASSERT_EQ(WriteFile(full, plan, limits), plan.sizes.size());
    ASSERT_GE(ReadAvi(full).parts.size(), c.leastParts);

    for (std::uint64_t capacity = 0; capacity <= full.size(); ++capacity) {
        SCOPED_TRACE((c.mode == FullDisk::ShortWrite ? "short writes, capacity " : "all-or-nothing writes, capacity ") +
                     std::to_string(capacity));
        MemoryFile file(capacity, c.mode);
        bool closed = true;
        const std::size_t accepted = WriteFile(file, plan, limits, &closed);
        if (capacity == full.size()) {
            EXPECT_TRUE(closed);
            EXPECT_EQ(accepted, plan.sizes.size());
            EXPECT_EQ(file.data, full.data);
        } else {
            EXPECT_FALSE(closed) << "the failure is reported";
        }
        if (capacity >= emptyFile) {
            const AviFile f = ReadAvi(file);
            ExpectHolds(file, f, plan, accepted, limits);
        }
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCapacity, AviWriterFullDisk, testing::ValuesIn(FullDiskCases()),
                         [](const testing::TestParamInfo<FullDiskCase>& info) {
                             return avitest::ParamName(info.param.name) +
                                    (info.param.mode == FullDisk::ShortWrite ? "_short_writes" : "_all_or_nothing_writes");
                         });

TEST(AviWriter, RefusedFramesLeaveTheFileWhole) {
    struct Case {
        const char* name;
        Plan plan;
        AviWriterLimits limits;
        std::size_t accepted;
    };
    const Case cases[] = {
        // Three super index entries: the frame that needs a fourth part is refused.
        {"super index full", {Sizes(20, 400, 3)}, {1300, 3}, 0},
        {"frame larger than a part", {{500, 500, 5000, 500}}, {1 << 12, 16}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file;
        bool closed = true;
        const std::size_t accepted = WriteFile(file, c.plan, c.limits, &closed);
        EXPECT_FALSE(closed);
        const AviFile f = ReadAvi(file);
        ExpectHolds(file, f, c.plan, accepted, c.limits);
        if (c.accepted != 0) {
            EXPECT_EQ(accepted, c.accepted);
        } else {
            EXPECT_EQ(f.parts.size(), c.limits.superIndexEntries);
            EXPECT_LT(accepted, c.plan.sizes.size());
        }
    }
}

TEST(AviWriter, CallsOutOfOrderAreRefused) {
    const std::vector<std::uint8_t> format = BitmapInfo(16, 8, 24, kBiRgb);
    const std::vector<std::uint8_t> frame = FrameBytes(0, 384);
    {
        MemoryFile file;
        AviWriter w(file);
        EXPECT_FALSE(w.setFormat(format)) << "format before the stream";
        EXPECT_FALSE(w.writeFrame(frame, true)) << "frame before the stream";
    }
    {
        MemoryFile file;
        AviWriter w(file);
        ASSERT_TRUE(w.createStream(VideoHeader(16, 8)));
        EXPECT_FALSE(w.createStream(VideoHeader(16, 8))) << "a second stream";
        EXPECT_FALSE(w.setFormat(std::span(format).first(39))) << "a format shorter than BITMAPINFOHEADER";
        EXPECT_FALSE(w.writeFrame(frame, true)) << "frame before the format";
        EXPECT_FALSE(w.close());
    }
    {
        MemoryFile file;
        AviWriter w(file);
        ASSERT_TRUE(w.createStream(VideoHeader(16, 8)));
        ASSERT_TRUE(w.setFormat(format));
        ASSERT_TRUE(w.writeFrame(frame, true));
        EXPECT_FALSE(w.setFormat(format)) << "format after a frame";
        EXPECT_TRUE(w.close());
        EXPECT_FALSE(w.writeFrame(frame, true)) << "frame after close";
        EXPECT_TRUE(w.close()) << "closing again repeats the result";
        EXPECT_EQ(ReadAvi(file).length, 1u);
    }
}

TEST(AviWriter, FileWithoutAStreamIsAnEmptyAvi) {
    MemoryFile file;
    {
        AviWriter w(file);
        EXPECT_TRUE(w.close());
    }
    const AviFile f = ReadAvi(file);
    EXPECT_EQ(f.streams, 0u);
    EXPECT_EQ(f.parts.size(), 1u);
    EXPECT_TRUE(f.scanned().empty());
    EXPECT_TRUE(f.byLegacyIndex.empty());
}

TEST(AviWriter, DestroyingTheWriterFinishesTheFile) {
    MemoryFile file;
    const Plan plan{Sizes(12, 300, 5)};
    {
        AviWriter w(file, {1200, 16});
        ASSERT_TRUE(w.createStream(VideoHeader(16, 8)));
        ASSERT_TRUE(w.setFormat(BitmapInfo(16, 8, 24, kBiRgb)));
        ASSERT_EQ(WriteFrames(w, plan), plan.sizes.size());
    }
    ExpectHolds(file, ReadAvi(file), plan, plan.sizes.size(), {1200, 16});
}

TEST(AviWriter, FrameBytesGoToTheOutputInOneWriteUncopied) {
    // The output sees the caller's own buffer: frames are never staged through the writer.
    struct Watch final : AviOutput {
        const std::uint8_t* frame = nullptr;
        int seen = 0;
        bool writeAt(std::uint64_t, std::span<const std::uint8_t> b) override {
            if (b.data() == frame) ++seen;
            return true;
        }
        bool truncate(std::uint64_t) override { return true; }
    } out;
    const std::vector<std::uint8_t> frame = FrameBytes(0, 1 << 20);
    out.frame = frame.data();
    AviWriter w(out);
    ASSERT_TRUE(w.createStream(VideoHeader(16, 8)));
    ASSERT_TRUE(w.setFormat(BitmapInfo(16, 8, 24, kBiRgb)));
    ASSERT_TRUE(w.writeFrame(frame, true));
    ASSERT_TRUE(w.writeFrame(frame, true));
    EXPECT_EQ(out.seen, 2);
    EXPECT_TRUE(w.close());
}

TEST(AviWriter, OffsetsPastFourGibibytesUseSixtyFourBits) {
    // 80 frames of 64 MiB with the default 1 GiB parts: the later parts, their ix00 chunks and
    // the frames they index lie past 4 GiB.
    const std::vector<std::uint8_t> frame(64u << 20);
    SparseFile file;
    constexpr std::size_t kFrames = 80;
    {
        AviWriter w(file);
        ASSERT_TRUE(w.createStream(VideoHeader(4096, 4096)));
        ASSERT_TRUE(w.setFormat(BitmapInfo(4096, 4096, 32, kBiRgb)));
        for (std::size_t i = 0; i < kFrames; ++i) ASSERT_TRUE(w.writeFrame(frame, true)) << i;
        ASSERT_TRUE(w.close());
    }
    ASSERT_GT(file.size(), 5.3e9);
    const AviFile f = ReadAvi(file);
    ASSERT_EQ(f.scanned().size(), kFrames);
    EXPECT_EQ(f.bySuperIndex, f.scanned());
    EXPECT_EQ(f.byLegacyIndex, f.parts[0].frames);
    EXPECT_EQ(f.superIndex.size(), f.parts.size());
    EXPECT_EQ(f.parts.size(), 6u) << "15 frames to a part";
    EXPECT_GT(f.superIndex.back().offset, std::uint64_t{1} << 32);
    EXPECT_GT(f.parts.back().ixBase, std::uint64_t{1} << 32);
    for (const avitest::Part& p : f.parts) EXPECT_LE(p.bytes, std::uint64_t{1} << 30);
    EXPECT_EQ(f.totalFrames, f.parts[0].frames.size());
    EXPECT_EQ(f.dmlhTotalFrames, kFrames);
}

}  // namespace
}  // namespace snapmoth
