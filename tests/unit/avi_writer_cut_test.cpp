// A writer killed after any one of its writes: the file it leaves, as each kind of reader sees it,
// holds every frame up to the last flush and nothing but whole frames; read back and continued,
// it becomes the file the writer would have written in one go. Also what reading back reports,
// and what flushing costs.
#include "avi/avi_writer.h"

#include "avi_riff_reader.h"
#include "avi_test_outputs.h"
#include "avi_writer_plans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

using avitest::BitmapInfo;
using avitest::Bounds;
using avitest::ByteSource;
using avitest::CutCase;
using avitest::CutCases;
using avitest::CutView;
using avitest::ExpectHolds;
using avitest::Frame;
using avitest::FrameBytes;
using avitest::kBiRgb;
using avitest::kCinepak;
using avitest::MemoryFile;
using avitest::Plan;
using avitest::ReadAvi;
using avitest::ReadCut;
using avitest::Record;
using avitest::Recording;
using avitest::Sizes;
using avitest::StreamHeader;
using avitest::VideoHeader;
using avitest::WriteLog;

// The frames some reader takes are the plan's first ones, whole and unchanged.
void ExpectPlanFrames(const MemoryFile& file, const std::vector<Frame>& frames, const Plan& plan, std::size_t least,
                      std::size_t most, bool keysFromIndex, const char* reader) {
    SCOPED_TRACE(reader);
    EXPECT_GE(frames.size(), least) << "frames lost";
    ASSERT_LE(frames.size(), most) << "frames that were never written";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].size, plan.sizes[i]) << "frame " << i;
        ASSERT_LE(frames[i].dataPos + frames[i].size, file.size()) << "frame " << i;
        // Each frame's bytes made once: the cuts compare them thousands of times.
        static std::map<std::pair<std::size_t, std::size_t>, std::vector<std::uint8_t>> made;
        auto [it, fresh] = made.try_emplace({i, frames[i].size});
        if (fresh) it->second = FrameBytes(i, frames[i].size);
        ASSERT_TRUE(frames[i].size == 0 || std::memcmp(file.data.data() + frames[i].dataPos, it->second.data(), frames[i].size) == 0)
            << "frame " << i << " differs";
        if (keysFromIndex) {
            EXPECT_EQ(frames[i].key, plan.key(i)) << "frame " << i;
        }
    }
}

// What every cut must read as, frames between least and most: whole frames of the plan only,
// none of those up to the last flush missing, and headers that count no frame the reader cannot
// find.
void ExpectCutReads(const MemoryFile& file, const CutView& v, const CutCase& c, std::size_t least, std::size_t most) {
    ASSERT_TRUE(v.isAvi);
    ExpectPlanFrames(file, v.scanned, c.plan, least, most, false, "scanning");
    ExpectPlanFrames(file, v.resynced, c.plan, least, most, false, "scanning on past what is no chunk");
    ASSERT_TRUE(v.aviOneOpens);
    if (v.scannedParts.size() > 1) {
        EXPECT_EQ(v.aviOne.size(), v.scannedParts[0]) << "an AVI 1.0 reader gets the whole first part";
        ExpectPlanFrames(file, v.aviOne, c.plan, 0, most, v.hasIndexFlag, "AVI 1.0");
    } else {
        ExpectPlanFrames(file, v.aviOne, c.plan, least, most, v.hasIndexFlag, "AVI 1.0");
    }
    EXPECT_LE(v.aviOneExtras, 1u) << "the AVI 1.0 reader reads chunks into memory looking for idx1 (ix00 alone may lie on its way)";
    EXPECT_LE(v.avihFrames, v.aviOne.size()) << "avih counts frames the AVI 1.0 reader cannot find";
    EXPECT_LE(v.streamLength, v.openDml ? v.scanned.size() : v.aviOne.size()) << "strh counts frames not there";
    if (v.idx1AfterMovi) ExpectPlanFrames(file, *v.idx1AfterMovi, c.plan, 0, most, true, "idx1 after the movi list");
    ExpectPlanFrames(file, v.bySuperIndex, c.plan, 0, most, true, "super index");
}

// The long sweeps over the cut cases: one test per case.
class AviWriterCutCase : public testing::TestWithParam<CutCase> {};

TEST(AviWriterCut, EveryCutReadsAsTheFramesUpToTheLastFlush) {
    for (const CutCase& c : CutCases()) {
        SCOPED_TRACE(c.name);
        Recording r;
        Record(c, r);
        if (HasFailure()) return;
        const std::size_t closedAt = r.steps.back().writes;
        const avitest::AviFile whole = ReadAvi(r.log.file());
        // What the case is about must happen in it.
        std::size_t flagged = 0, walked = 0, superIndexed = 0, lastPartIndexed = 0;
        r.log.replay([&](std::size_t writes, const MemoryFile& file) {
            if (HasFailure()) return;
            SCOPED_TRACE("cut after " + std::to_string(writes) + " of " + std::to_string(closedAt) + " writes");
            const auto bounds = Bounds(r.steps, writes);
            const auto least = bounds.first, most = bounds.second;
            if (writes == 0) {
                EXPECT_EQ(file.size(), 0u);
                return;
            }
            const CutView v = ReadCut(file);
            EXPECT_EQ(v.unfinished, writes < closedAt);
            ExpectCutReads(file, v, c, least, most);
            flagged += v.hasIndexFlag && writes < closedAt;
            walked += !v.hasIndexFlag && !v.aviOne.empty();
            superIndexed += v.bySuperIndex.size() > v.scannedParts[0] && writes < closedAt;
            // The super index reaching into a later part that gets more frames afterwards.
            if (const std::size_t p = v.scannedParts.size() - 1; p > 0) {
                const std::size_t before = v.scanned.size() - v.scannedParts.back();
                lastPartIndexed += v.bySuperIndex.size() > before && v.bySuperIndex.size() - before < whole.parts[p].frames.size();
            }
        });
        EXPECT_GT(flagged, 0u) << "no cut where the AVI 1.0 reader goes through idx1";
        EXPECT_GT(walked, 0u) << "no cut where it walks the movi list";
        EXPECT_EQ(superIndexed > 0, c.severalParts) << "cuts where the super index reaches a later part";
        EXPECT_EQ(lastPartIndexed > 0, c.laterPartIndexedAtFlush) << "cuts where it reaches the part being written";
    }
}

TEST_P(AviWriterCutCase, ACutFileContinuedIsTheWholeFile) {
    const CutCase& c = GetParam();
    SCOPED_TRACE(c.name);
    Recording r;
    Record(c, r);
    if (HasFailure()) return;
    const std::size_t closedAt = r.steps.back().writes;
    const std::vector<std::uint8_t> format = BitmapInfo(16, 8, 24, c.compression);
    r.log.replay([&](std::size_t writes, const MemoryFile& cut) {
        if (HasFailure()) return;
        SCOPED_TRACE("cut after " + std::to_string(writes) + " of " + std::to_string(closedAt) + " writes");
        const auto bounds = Bounds(r.steps, writes);
        const auto least = bounds.first, most = bounds.second;
        MemoryFile file = cut;
        AviWriter w(file, c.limits);
        const std::optional<AviExisting> found = w.readBack(file);
        ASSERT_EQ(found.has_value(), writes > 0);
        if (!found) return;
        EXPECT_GE(found->frames, least);
        EXPECT_LE(found->frames, most);
        EXPECT_EQ(found->unfinished, writes < closedAt);
        EXPECT_EQ(found->format, format);
        AviStreamHeader header = StreamHeader();
        header.dwSuggestedBufferSize = found->header.dwSuggestedBufferSize;
        EXPECT_EQ(found->header, header);
        if (!found->unfinished) {
            EXPECT_FALSE(w.resume()) << "a finished file is never appended to";
            EXPECT_FALSE(w.writeFrame(FrameBytes(0, 10), true));
            EXPECT_FALSE(w.close());
            EXPECT_EQ(file.data, cut.data) << "the file was changed";
            return;
        }
        // Resuming keeps every cut of its own writes readable, and leaves nothing but zeros
        // after the last frame.
        WriteLog resumed(cut);
        {
            AviWriter w2(resumed, c.limits);
            ASSERT_TRUE(w2.readBack(resumed.file()));
            ASSERT_TRUE(w2.resume());
            resumed.replay([&](std::size_t resumeWrites, const MemoryFile& during) {
                SCOPED_TRACE("and after " + std::to_string(resumeWrites) + " writes of resume()");
                ExpectCutReads(during, ReadCut(during), c, least, found->frames);
            });
            const CutView v = ReadCut(resumed.file());
            ASSERT_EQ(v.scanned.size(), found->frames);
            const std::vector<std::uint8_t>& data = resumed.file().data;
            EXPECT_TRUE(std::all_of(data.begin() + static_cast<std::ptrdiff_t>(v.scanEnd), data.end(),
                                    [](std::uint8_t b) { return b == 0; }))
                << "something other than zeros after the last frame";
            w2.close();
        }
        ASSERT_TRUE(w.resume());
        for (std::size_t i = found->frames; i < c.plan.sizes.size(); ++i)
            ASSERT_TRUE(w.writeFrame(FrameBytes(i, c.plan.sizes[i]), c.plan.key(i))) << i;
        ASSERT_TRUE(w.close());
        const avitest::AviFile f = ReadAvi(file);
        // Key frames past the last index on disk are not known: continued, they are taken as
        // delta frames (but for the first), which costs seeking time, never a wrong picture.
        const avitest::CutView before = ReadCut(cut);
        std::size_t known = before.bySuperIndex.size();
        if (before.idx1AfterMovi) known = std::max(known, before.idx1AfterMovi->size());
        const std::vector<Frame>& indexed = f.openDml ? f.bySuperIndex : f.byLegacyIndex;
        ASSERT_EQ(indexed.size(), c.plan.sizes.size());
        std::vector<bool> keys;
        for (std::size_t i = 0; i < indexed.size(); ++i) {
            keys.push_back(indexed[i].key);
            if (i == 0 || i < known || i >= found->frames || c.compression == kBiRgb) {
                EXPECT_EQ(keys[i], c.plan.key(i)) << "frame " << i;
            } else {
                EXPECT_TRUE(!keys[i] || c.plan.key(i)) << "frame " << i << " is a delta frame";
            }
        }
        ExpectHolds(file, f, Plan{c.plan.sizes, keys}, c.plan.sizes.size(), c.limits);
        EXPECT_EQ(ReadCut(file).unfinished, false);
    });
}

INSTANTIATE_TEST_SUITE_P(AviWriterCut, AviWriterCutCase, testing::ValuesIn(CutCases()),
                         [](const testing::TestParamInfo<CutCase>& info) { return avitest::ParamName(info.param.name); });

TEST(AviWriterCut, ReadingBackReportsTheFileAndWritesNothing) {
    // An unfinished file of three parts, and what it turns into.
    MemoryFile file;
    const Plan plan{Sizes(12, 400, 100)};
    AviStreamHeader header = StreamHeader();
    header.dwRate = 25;
    header.dwScale = 2;
    header.rcFrame = {1, 2, 17, 10};
    {
        WriteLog log;
        {
            AviWriter w(log, {1300, 8, 1});
            ASSERT_TRUE(w.createStream(header));
            ASSERT_TRUE(w.setFormat(BitmapInfo(16, 8, 24, kCinepak)));
            ASSERT_EQ(avitest::WriteFrames(w, plan), plan.sizes.size());
            // Killed here: the file as it is before close() begins.
            file = log.after(log.count());
        }
    }
    ASSERT_GE(ReadCut(file).scannedParts.size(), 3u);
    const std::vector<std::uint8_t> before = file.data;
    AviWriter w(file, {1300, 8, 1});
    const std::optional<AviExisting> found = w.readBack(file);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->unfinished);
    EXPECT_EQ(found->frames, plan.sizes.size());
    EXPECT_EQ(found->header.dwRate, 25u);
    EXPECT_EQ(found->header.dwScale, 2u);
    EXPECT_EQ(found->header.rcFrame, (AviFrameRect{1, 2, 17, 10}));
    EXPECT_EQ(found->header.dwSuggestedBufferSize, *std::ranges::max_element(plan.sizes));
    EXPECT_EQ(found->format, BitmapInfo(16, 8, 24, kCinepak));
    EXPECT_FALSE(w.createStream(header)) << "a writer that read a file back writes no other";
    EXPECT_FALSE(w.writeFrame(FrameBytes(0, 10), true)) << "frames before resume()";
    EXPECT_FALSE(w.flush());
    EXPECT_FALSE(w.readBack(file)) << "one file per writer";
    EXPECT_FALSE(w.close()) << "not resumed: nothing finished";
    EXPECT_EQ(file.data, before) << "reading back wrote";
}

TEST(AviWriterCut, ReadingBackStopsAtTheLastWholeFrame) {
    // Six frames, flushed after four (with idx1 after them), then killed: and that file damaged
    // in ways a killed writer never leaves it, but a disk or a copy might.
    const Plan plan{Sizes(6, 2001, 30)};
    WriteLog log;
    std::size_t sealedAt = 0;
    MemoryFile killed;
    {
        AviWriter w(log, {.flushFrames = 4});
        ASSERT_TRUE(w.createStream(VideoHeader(16, 8)));
        ASSERT_TRUE(w.setFormat(BitmapInfo(16, 8, 24, kBiRgb)));
        for (std::size_t i = 0; i < plan.sizes.size(); ++i) {
            ASSERT_TRUE(w.writeFrame(FrameBytes(i, plan.sizes[i]), true));
            if (i == 3) sealedAt = log.count();
        }
        killed = log.file();
    }
    const CutView v = ReadCut(killed);
    ASSERT_EQ(v.scanned.size(), 6u);
    const std::uint64_t lastChunk = v.scanned[5].dataPos - 8;
    const std::uint64_t lastEnd = v.scanned[5].dataPos + plan.sizes[5] + (plan.sizes[5] & 1);
    const MemoryFile sealed = log.after(sealedAt);
    ASSERT_TRUE(ReadCut(sealed).idx1AfterMovi);

    const auto changed = [](MemoryFile f, auto change) {
        change(f);
        return f;
    };
    const auto writeAt = [](std::uint64_t at, std::vector<std::uint8_t> bytes) {
        return [=](MemoryFile& f) { f.writeAt(at, bytes); };
    };
    const std::vector<std::uint8_t> frameHead = {'0', '0', 'd', 'b', 16, 0, 0, 0};
    struct Case {
        const char* name;
        MemoryFile file;
        std::size_t frames;
    };
    const Case cases[] = {
        {"as the writer left it", killed, 6},
        {"the last frame one byte short", changed(killed, [&](MemoryFile& f) { f.truncate(lastEnd - 1); }), 5},
        {"the last frame's chunk header half there", changed(killed, [&](MemoryFile& f) { f.truncate(lastChunk + 4); }), 5},
        {"a chunk of another stream after the last frame", changed(killed, writeAt(lastEnd, {'0', '1', 'w', 'b', 0, 0, 0, 0})), 6},
        {"bytes that are no chunk after the last frame", changed(killed, writeAt(lastEnd, std::vector<std::uint8_t>(64, 0xA5))), 6},
        {"a frame after idx1", changed(sealed, [&](MemoryFile& f) {
             f.writeAt(f.size(), frameHead);
             f.writeAt(f.size(), std::vector<std::uint8_t>(16, 1));
         }), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file = c.file;
        AviWriter w(file);
        const std::optional<AviExisting> found = w.readBack(file);
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->unfinished);
        EXPECT_EQ(found->frames, c.frames);
        ASSERT_TRUE(w.resume());
        ASSERT_TRUE(w.close());
        ExpectHolds(file, ReadAvi(file), plan, c.frames, {});
    }
}

TEST(AviWriterCut, FilesThisWriterDidNotWriteAreNotReadBack) {
    MemoryFile good;
    {
        AviWriter w(good);
        ASSERT_TRUE(w.createStream(VideoHeader(16, 8)));
        ASSERT_TRUE(w.setFormat(BitmapInfo(16, 8, 24, kBiRgb)));
        ASSERT_TRUE(w.writeFrame(FrameBytes(0, 384), true));
        ASSERT_TRUE(w.flush());
    }
    const auto patched = [&](std::size_t at, std::uint8_t value) {
        MemoryFile f = good;
        f.data[at] = value;
        return f;
    };
    struct Case {
        const char* name;
        MemoryFile file;
    };
    const Case cases[] = {
        {"empty", MemoryFile{}},
        {"a header cut short", [&] {
             MemoryFile f = good;
             f.truncate(100);
             return f;
         }()},
        {"not RIFF", patched(0, 'X')},
        {"two streams", patched(24 + 8 + 24, 2)},
        {"an audio stream", patched(108, 'a')},
        {"a format shorter than BITMAPINFOHEADER", patched(168, 39)},
        {"no movi list after the header", patched(good.data.size() - (12 + 8 + 384 + 8 + 16), 'X')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file = c.file;
        AviWriter w(file);
        EXPECT_FALSE(w.readBack(file));
        EXPECT_FALSE(w.resume());
        EXPECT_FALSE(w.close());
        EXPECT_EQ(file.data, c.file.data);
    }
}

// Counts what reaches the disk and keeps nothing, for files of any size.
class CountingOutput final : public AviOutput {
public:
    bool writeAt(std::uint64_t, std::span<const std::uint8_t> bytes) override {
        bytes_ += bytes.size();
        ++writes_;
        return true;
    }
    bool truncate(std::uint64_t) override { return true; }
    std::uint64_t bytes() const { return bytes_; }
    std::uint64_t writes() const { return writes_; }

private:
    std::uint64_t bytes_ = 0;
    std::uint64_t writes_ = 0;
};

struct FlushCostCase {
    const char* name;
    std::size_t frames;
    std::size_t frameBytes;
    double mostShare;  // of the frame bytes, written on top of what a writer that never flushes writes
};

void PrintTo(const FlushCostCase& c, std::ostream* out) { *out << c.name; }

// Indexes are rewritten for at most 1/64 of the frame bytes; the headers cost the rest.
constexpr FlushCostCase kFlushCostCases[] = {
    {"5000 compressed frames of 100 KB", 5000, 100 * 1000, 1.0 / 64},
    {"720 full frames of 1916x1076", 720, std::size_t{1916} * 1076 * 3, 1e-4},
    {"100 000 frames of 1 KB", 100000, 1000, 1.0 / 64},
};

class AviWriterFlushCost : public testing::TestWithParam<FlushCostCase> {};

TEST_P(AviWriterFlushCost, FlushingCostsASmallShareOfTheFile) {
    const FlushCostCase& c = GetParam();
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> frame(c.frameBytes);
    // The encoder flushes once a second (18 frames), the writer every 64 frames.
    const auto written = [&](AviWriterLimits limits, std::size_t flushEvery) {
        CountingOutput out;
        AviWriter w(out, limits);
        EXPECT_TRUE(w.createStream(VideoHeader(16, 8)));
        EXPECT_TRUE(w.setFormat(BitmapInfo(16, 8, 24, kCinepak)));
        for (std::size_t i = 0; i < c.frames; ++i) {
            EXPECT_TRUE(w.writeFrame(frame, i % 10 == 0));
            if (flushEvery != 0 && i % flushEvery == flushEvery - 1) {
                EXPECT_TRUE(w.flush());
            }
        }
        EXPECT_TRUE(w.close());
        return out.bytes();
    };
    const std::uint64_t never = written({.flushFrames = std::numeric_limits<std::uint32_t>::max()}, 0);
    const std::uint64_t flushing = written({}, 18);
    const double share = static_cast<double>(flushing - never) / static_cast<double>(c.frames * c.frameBytes);
    EXPECT_GT(flushing, never);
    EXPECT_LT(share, c.mostShare);
}

INSTANTIATE_TEST_SUITE_P(AviWriterCut, AviWriterFlushCost, testing::ValuesIn(kFlushCostCases),
                         [](const testing::TestParamInfo<FlushCostCase>& info) { return avitest::ParamName(info.param.name); });

}  // namespace
}  // namespace snapmoth
