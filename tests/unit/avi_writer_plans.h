// The frames, formats and plans the AVI writer's tests write, what a finished file holding
// them must agree on, and the files that are cut off after every write.
#pragma once

#include "avi/avi_writer.h"

#include "avi_riff_reader.h"
#include "avi_test_outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace snapmoth::avitest {

inline constexpr std::uint32_t kBiRgb = 0;

inline std::vector<std::uint8_t> BitmapInfo(std::int32_t width, std::int32_t height, std::uint16_t bits,
                                            std::uint32_t compression, std::uint32_t colours = 0) {
    std::vector<std::uint8_t> b;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const std::uint32_t stride = ((static_cast<std::uint32_t>(width) * bits + 31) / 32) * 4;
    put(40, 4);
    put(static_cast<std::uint32_t>(width), 4);
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);
    put(bits, 2);
    put(compression, 4);
    put(stride * static_cast<std::uint32_t>(height < 0 ? -height : height), 4);
    put(0, 4);
    put(0, 4);
    put(colours, 4);
    put(0, 4);
    for (std::uint32_t i = 0; i < colours; ++i) put(0x00010203u * i, 4);
    return b;
}

inline AviStreamHeader VideoHeader(std::int16_t width, std::int16_t height) {
    AviStreamHeader h;
    h.dwRate = 18;
    h.dwSuggestedBufferSize = 0;
    h.rcFrame = {0, 0, width, height};
    return h;
}

// Frame i's bytes: distinct for every frame and position, so a frame read from the wrong place
// or cut short shows.
inline std::vector<std::uint8_t> FrameBytes(std::size_t i, std::size_t size) {
    std::vector<std::uint8_t> b(size);
    for (std::size_t j = 0; j < size; ++j) b[j] = static_cast<std::uint8_t>(i * 37 + j * 11 + (j >> 8));
    return b;
}

struct Plan {
    Plan(std::vector<std::size_t> s = {}, std::vector<bool> k = {}) : sizes(std::move(s)), keys(std::move(k)) {}
    std::vector<std::size_t> sizes;
    std::vector<bool> keys;  // empty: all key frames
    bool key(std::size_t i) const { return keys.empty() || keys[i]; }
};

// Writes the plan's frames until one is refused; returns how many were accepted.
inline std::size_t WriteFrames(AviWriter& w, const Plan& plan) {
    std::size_t i = 0;
    for (; i < plan.sizes.size(); ++i)
        if (!w.writeFrame(FrameBytes(i, plan.sizes[i]), plan.key(i))) break;
    return i;
}

inline std::size_t WriteFile(AviOutput& out, const Plan& plan, AviWriterLimits limits, bool* closed = nullptr) {
    AviWriter w(out, limits);
    EXPECT_TRUE(w.createStream(VideoHeader(16, 8)));
    EXPECT_TRUE(w.setFormat(BitmapInfo(16, 8, 24, kBiRgb)));
    const std::size_t n = WriteFrames(w, plan);
    const bool ok = w.close();
    if (closed) *closed = ok;
    return n;
}

// Everything that must agree in a file holding the plan's first `count` frames: the frames
// themselves, each index, the counts in the headers, the part limit.
inline void ExpectHolds(const ByteSource& src, const AviFile& f, const Plan& plan, std::size_t count, AviWriterLimits limits) {
    const std::vector<Frame> scanned = f.scanned();
    ASSERT_EQ(scanned.size(), count);
    std::vector<Frame> expected;
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_EQ(scanned[i].size, plan.sizes[i]);
        EXPECT_EQ(src.bytes(scanned[i].dataPos, scanned[i].size), FrameBytes(i, plan.sizes[i]));
        expected.push_back({scanned[i].dataPos, scanned[i].size, plan.key(i)});
        largest = std::max(largest, scanned[i].size);
    }
    const std::size_t firstPart = f.parts[0].frames.size();
    EXPECT_EQ(f.byLegacyIndex, std::vector(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(firstPart)))
        << "idx1 covers the first part";
    for (std::uint32_t id : f.legacyIds) EXPECT_EQ(id, f.chunkId);

    if (f.openDml) {
        EXPECT_EQ(f.bySuperIndex, expected) << "the super index and the ix00 chunks";
        EXPECT_EQ(f.superIndex.size(), f.parts.size());
        for (std::size_t p = 0; p < f.parts.size() && p < f.superIndex.size(); ++p) {
            ASSERT_TRUE(f.parts[p].standardIndex);
            EXPECT_EQ(f.superIndex[p].offset, f.parts[p].standardIndex->pos) << "super index entries in part order";
        }
        EXPECT_EQ(f.dmlhTotalFrames, count) << "dmlh counts every frame";
        EXPECT_EQ(f.superIndexCapacity, limits.superIndexEntries);
    } else {
        EXPECT_EQ(f.parts.size(), 1u) << "more parts need the OpenDML headers";
    }
    for (std::size_t p = 0; p < f.parts.size(); ++p) {
        SCOPED_TRACE("part " + std::to_string(p));
        EXPECT_LE(f.parts[p].bytes, limits.partBytes);
        EXPECT_FALSE(f.parts[p].frames.empty() && p > 0) << "an empty AVIX part";
    }

    EXPECT_EQ(f.totalFrames, firstPart) << "avih counts the first part";
    EXPECT_EQ(f.length, count) << "strh counts every frame";
    EXPECT_EQ(f.strhSuggestedBufferSize, largest);
    EXPECT_EQ(f.suggestedBufferSize, largest);
}

inline std::vector<std::size_t> Sizes(std::size_t n, std::size_t base, std::size_t spread) {
    std::vector<std::size_t> s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(base + (i * 7) % spread);
    return s;
}

inline constexpr std::uint32_t kCinepak = MakeFourCC('c', 'v', 'i', 'd');

// Files written to be cut off after every write: the frames, the writer's limits, where the
// caller flushes.
struct CutCase {
    const char* name;
    Plan plan;
    AviWriterLimits limits;
    std::vector<std::size_t> flushAfter;  // flush() once this many frames are written
    std::uint32_t compression;
    bool severalParts;
    bool laterPartIndexedAtFlush;  // a flush seals a part past the first with its ix00
};

inline void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

// After each call the writer got: the writes it had made, the frames it had accepted, and how
// many of them a cut from here on must keep (those up to the last flush, its own or asked for).
struct Step {
    std::size_t writes;
    std::size_t accepted;
    std::size_t flushed;
};

struct Recording {
    WriteLog log;
    std::vector<Step> steps;  // the last one is close()
};

inline AviStreamHeader StreamHeader() {
    AviStreamHeader h = VideoHeader(16, 8);
    h.fccHandler = MakeFourCC('t', 'e', 's', 't');
    h.dwQuality = 7000;
    return h;
}

inline void Record(const CutCase& c, Recording& r) {
    AviWriter w(r.log, c.limits);
    ASSERT_TRUE(w.createStream(StreamHeader()));
    ASSERT_TRUE(w.setFormat(BitmapInfo(16, 8, 24, c.compression)));
    r.steps.push_back({r.log.count(), 0, 0});
    std::size_t flushed = 0, sinceFlush = 0;
    for (std::size_t i = 0; i < c.plan.sizes.size(); ++i) {
        ASSERT_TRUE(w.writeFrame(FrameBytes(i, c.plan.sizes[i]), c.plan.key(i))) << i;
        if (++sinceFlush == c.limits.flushFrames) flushed = i + 1, sinceFlush = 0;
        if (std::ranges::find(c.flushAfter, i + 1) != c.flushAfter.end()) {
            ASSERT_TRUE(w.flush());
            flushed = i + 1, sinceFlush = 0;
        }
        r.steps.push_back({r.log.count(), i + 1, flushed});
    }
    ASSERT_TRUE(w.close());
    r.steps.push_back({r.log.count(), c.plan.sizes.size(), c.plan.sizes.size()});
}

// The frames a cut after `writes` writes may hold: at least those flushed before the call the
// cut falls in, at most those accepted once that call returned.
inline std::pair<std::size_t, std::size_t> Bounds(const std::vector<Step>& steps, std::size_t writes) {
    std::size_t s = 0;
    while (s + 1 < steps.size() && steps[s + 1].writes <= writes) ++s;
    const std::size_t most = steps[s].writes == writes || s + 1 == steps.size() ? steps[s].accepted : steps[s + 1].accepted;
    return {steps[s].flushed, most};
}

inline std::vector<bool> EveryThirdKey(std::size_t n) {
    std::vector<bool> k(n);
    for (std::size_t i = 0; i < n; ++i) k[i] = i % 3 == 0;
    return k;
}

inline const std::vector<CutCase>& CutCases() {
    static const std::vector<CutCase> cases = {
        // Frames large enough that every flush rewrites idx1.
        {"one part, idx1 at every flush", {Sizes(16, 12000, 5000), EveryThirdKey(16)}, {1 << 30, 16, 3}, {5, 7, 11},
         kCinepak, false, false},
        // Small frames: once idx1 outweighs the frames since it was written, flushes write the
        // sizes and counts alone, and readers walk the movi list.
        {"one part, small and odd frames",
         {{1, 0, 3, 300, 5, 77, 0, 2, 1, 9, 64, 65, 1, 1, 3, 7, 0, 11, 13, 1, 2, 250, 3, 1}},
         {1 << 30, 16, 3}, {1, 10}, kBiRgb, false, false},
        // A frame smaller than the idx1 it goes over: the rest of that idx1 must not read as
        // frames after it.
        {"one part, a small frame after idx1",
         {{6000, 6000, 6000, 6000, 6000, 6000, 16, 16, 32, 0, 48, 6000, 6000, 6000, 6000, 6000, 6000, 6000, 16, 64}},
         {1 << 30, 16, 6}, {}, kBiRgb, false, false},
        {"several parts, small frames flushed by the writer", {Sizes(40, 450, 300), EveryThirdKey(40)}, {4000, 16, 3}, {},
         kCinepak, true, false},
        // Parts that end with frames of odd sizes written since the last flush.
        {"several parts, small frames, flushes asked for", {Sizes(30, 300, 900), EveryThirdKey(30)}, {3000, 16, 1000},
         {2, 3, 9, 10, 17, 25, 29}, kCinepak, true, false},
        {"several parts, every frame flushed", {Sizes(36, 4001, 3000), EveryThirdKey(36)}, {40000, 16, 1}, {}, kCinepak,
         true, true},
        {"several parts, large frames, flushes asked for", {Sizes(30, 3000, 9000)}, {30000, 16, 1000},
         {2, 3, 9, 10, 17, 25, 29}, kBiRgb, true, true},
    };
    return cases;
}

}  // namespace snapmoth::avitest
