// The ZMBV encoder and decoder together: every sequence decodes to exactly what went in, key
// frames come where they are asked for, moved content costs little; and the decoder refuses
// malformed frames of every kind without touching memory it does not own.
#include "codec/zmbv_decoder.h"
#include "codec/zmbv_encoder.h"

#include "zmbv_pictures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace snapmoth::zmbv {
namespace {

using zmbvtest::AsStored;
using zmbvtest::InFormat;
using zmbvtest::Screen;
using zmbvtest::ScreenState;
using zmbvtest::Stride;

using Bytes = std::vector<std::uint8_t>;

struct Step {
    ScreenState screen;
    bool askKey = false;
};

struct RoundTrip {
    const char* name;
    int width, height, bits;
    PixelFormat format;
    bool bottomUp;
    std::vector<Step> steps;
};

Bytes Encode(Encoder& encoder, const Bytes& rows, int width, int height, int bits, bool bottomUp, bool key) {
    const std::size_t stride = Stride(width, bits);
    SourceRows source{rows.data(), static_cast<std::ptrdiff_t>(stride), bits};
    Bytes dib;  // the same picture, bottom row first
    if (bottomUp) {
        for (int y = height - 1; y >= 0; --y)
            dib.insert(dib.end(), rows.begin() + static_cast<std::ptrdiff_t>(stride * y),
                       rows.begin() + static_cast<std::ptrdiff_t>(stride * (y + 1)));
        source = {dib.data() + stride * (height - 1), -static_cast<std::ptrdiff_t>(stride), bits};
    }
    Bytes frame(encoder.largestFrame());
    frame.resize(encoder.encode(source, key, frame));
    return frame;
}

TEST(ZmbvCodec, EverySequenceDecodesToWhatWentIn) {
    const std::vector<Step> typing = {{{}}, {{}}, {{8, 6, 0, 3}}, {{8, 6, 0, 9}}, {{8, 6, 0, 9}, true}, {{8, 6, 0, 12}}};
    const std::vector<Step> moving = {{{}}, {{11, 6}}, {{30, 9}}, {{2, 1}}, {{0, 0}}, {{40, 25, 4}}};
    const std::vector<Step> scrolling = {{{}}, {{8, 6, 9}}, {{8, 6, 27}}, {{8, 6, 30, 4}}, {{8, 6, 81}}};
    const RoundTrip cases[] = {
        {"24 bits stored as 32, typed into", 96, 64, 24, PixelFormat::Bgrx32, true, typing},
        {"32 bits, a window moved", 96, 64, 32, PixelFormat::Bgrx32, true, moving},
        {"32 bits top-down, scrolled", 96, 64, 32, PixelFormat::Bgrx32, false, scrolling},
        {"not a multiple of the block size", 101, 37, 24, PixelFormat::Bgrx32, true, moving},
        {"narrower and lower than one block", 7, 5, 24, PixelFormat::Bgrx32, true, typing},
        {"one pixel", 1, 1, 32, PixelFormat::Bgrx32, false, typing},
        {"16 bits 555", 83, 50, 16, PixelFormat::Rgb555, true, moving},
        {"16 bits 565", 83, 50, 16, PixelFormat::Rgb565, false, scrolling},
        {"8 bits with a palette", 90, 45, 8, PixelFormat::Palette8, true, moving},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder encoder;
        ASSERT_TRUE(encoder.begin(c.width, c.height, c.format, zmbvtest::Palette()));
        Decoder decoder;
        ASSERT_TRUE(decoder.begin(c.width, c.height));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const Bytes bgr = Screen(c.width, c.height, c.steps[i].screen);
            const Bytes rows = InFormat(bgr, c.width, c.height, c.bits, c.format);
            const Bytes frame = Encode(encoder, rows, c.width, c.height, c.bits, c.bottomUp, c.steps[i].askKey);
            ASSERT_FALSE(frame.empty());
            const bool key = i == 0 || c.steps[i].askKey;
            EXPECT_EQ(frame[0] & kKeyFrameFlag, key ? 1 : 0);
            EXPECT_EQ(encoder.lastWasKeyFrame(), key);
            ASSERT_EQ(decoder.decode(frame), Decoder::Result::Decoded);
            EXPECT_EQ(decoder.format(), c.format);
            EXPECT_TRUE(std::ranges::equal(decoder.picture(), AsStored(rows, c.width, c.height, c.bits)));
            if (c.bits == 24) {
                Bytes back(Stride(c.width, 24) * c.height);
                ASSERT_TRUE(decoder.writeBgr(back.data(), static_cast<std::ptrdiff_t>(Stride(c.width, 24)), 24));
                EXPECT_EQ(back, rows);
            }
            if (c.format == PixelFormat::Palette8) {
                EXPECT_TRUE(std::ranges::equal(decoder.palette(), zmbvtest::Palette()));
            }
        }
    }
}

// Deflated size of a frame's content, for what a delta would cost without vectors.
std::size_t Deflated(const Bytes& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    Bytes out(size);
    compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 4);
    return size;
}

TEST(ZmbvCodec, MovedContentCostsLessThanHalfItsChanges) {
    constexpr int kWidth = 320, kHeight = 200;
    struct Case {
        const char* name;
        ScreenState before, after;
    };
    const Case cases[] = {
        {"a window dragged", {8, 6}, {45, 30}},
        {"text scrolled by three lines", {8, 6, 0}, {8, 6, 27}},
        {"text scrolled far", {8, 6, 0}, {8, 6, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder encoder;
        ASSERT_TRUE(encoder.begin(kWidth, kHeight, PixelFormat::Bgrx32));
        const Bytes before = InFormat(Screen(kWidth, kHeight, c.before), kWidth, kHeight, 32, PixelFormat::Bgrx32);
        const Bytes after = InFormat(Screen(kWidth, kHeight, c.after), kWidth, kHeight, 32, PixelFormat::Bgrx32);
        Encode(encoder, before, kWidth, kHeight, 32, true, true);
        const Bytes delta = Encode(encoder, after, kWidth, kHeight, 32, true, false);
        ASSERT_FALSE(delta.empty());
        Bytes changes(after.size());
        for (std::size_t i = 0; i < after.size(); ++i) changes[i] = after[i] ^ before[i];
        EXPECT_LT(delta.size() * 2, Deflated(changes)) << delta.size() << " bytes";
        // An unchanged picture: the vectors alone, all zero.
        EXPECT_LT(Encode(encoder, after, kWidth, kHeight, 32, true, false).size(), 64u);
    }
}

TEST(ZmbvCodec, AFrameTooLargeForItsRoomFailsAndTheNextIsAKeyFrame) {
    Encoder encoder;
    ASSERT_TRUE(encoder.begin(64, 48, PixelFormat::Bgrx32));
    const Bytes rows = InFormat(Screen(64, 48, {}), 64, 48, 24, PixelFormat::Bgrx32);
    const SourceRows source{rows.data(), static_cast<std::ptrdiff_t>(Stride(64, 24)), 24};
    Bytes small(20);
    EXPECT_EQ(encoder.encode(source, true, small), 0u);
    Bytes room(encoder.largestFrame());
    const std::size_t size = encoder.encode(source, false, room);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(room[0] & kKeyFrameFlag, 1);
    EXPECT_EQ(encoder.encode({rows.data(), 0, 16}, false, room), 0u) << "16-bit rows for a 32-bit stream";
}

// -- the decoder against hostile input ------------------------------------------------------

constexpr int kW = 40, kH = 20;  // three by two blocks of 16

Bytes KeyHeader(std::uint8_t format = 8, std::uint8_t compression = kStored, std::uint8_t bw = 16, std::uint8_t bh = 16,
                std::uint8_t major = 0, std::uint8_t minor = 1) {
    return {kKeyFrameFlag, major, minor, compression, format, bw, bh};
}

Bytes Picture(std::uint8_t fill) { return Bytes(kW * kH * 4, fill); }

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes StoredKey() { return Concat(KeyHeader(), Picture(7)); }

// A stored delta: vectors (two bytes a block, six blocks) and XOR data.
Bytes StoredDelta(Bytes vectors, const Bytes& xors = {}, std::uint8_t flags = 0) {
    vectors.resize(12, 0);
    return Concat(Concat({flags}, vectors), xors);
}

Bytes Zlib(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

struct Hostile {
    const char* name;
    std::vector<Bytes> frames;  // decoded in turn; the last one is the hostile one
    Decoder::Result expected;
};

TEST(ZmbvDecoder, RefusesMalformedFramesAndRecoversAtTheNextKeyFrame) {
    const Bytes key = StoredKey();
    const Bytes deflatedKey = Concat(KeyHeader(8, kDeflated), Zlib(Picture(7)));
    const Hostile cases[] = {
        {"a key frame cut in its header", {{kKeyFrameFlag, 0, 1, 1}}, Decoder::Result::Malformed},
        {"another version", {Concat(KeyHeader(8, kStored, 16, 16, 1, 1), Picture(0))}, Decoder::Result::Malformed},
        {"another minor version", {Concat(KeyHeader(8, kStored, 16, 16, 0, 2), Picture(0))}, Decoder::Result::Malformed},
        {"an unknown compression", {Concat(KeyHeader(8, 2), Picture(0))}, Decoder::Result::Malformed},
        {"24-bit pixels (no decoder has them)", {Concat(KeyHeader(7), Picture(0))}, Decoder::Result::Malformed},
        {"4-bit pixels", {Concat(KeyHeader(3), Picture(0))}, Decoder::Result::Malformed},
        {"no pixel format", {Concat(KeyHeader(0), Picture(0))}, Decoder::Result::Malformed},
        {"blocks no pixel wide", {Concat(KeyHeader(8, kStored, 0, 16), Picture(0))}, Decoder::Result::Malformed},
        {"blocks no pixel high", {Concat(KeyHeader(8, kStored, 16, 0), Picture(0))}, Decoder::Result::Malformed},
        {"a stored picture one byte short", {Bytes(key.begin(), key.end() - 1)}, Decoder::Result::Malformed},
        {"a deflated picture cut short", {Bytes(deflatedKey.begin(), deflatedKey.end() - 9)}, Decoder::Result::Malformed},
        {"a deflated picture with a byte more",
         {Concat(KeyHeader(8, kDeflated), Zlib(Concat(Picture(7), {1})))}, Decoder::Result::Malformed},
        {"a deflated key frame of garbage", {Concat(KeyHeader(8, kDeflated), Bytes(300, 0xA5))}, Decoder::Result::Malformed},
        {"an 8-bit key frame without its palette", {Concat(KeyHeader(4), Bytes(kW * kH, 1))}, Decoder::Result::Malformed},
        {"a delta before any key frame", {StoredDelta({})}, Decoder::Result::NoKeyFrame},
        {"a delta after a refused key frame", {Concat(KeyHeader(9), Picture(0)), StoredDelta({})}, Decoder::Result::NoKeyFrame},
        {"a delta with its vectors cut short", {key, Bytes(12, 0)}, Decoder::Result::Malformed},
        {"a delta with no vectors", {key, {0}}, Decoder::Result::Malformed},
        {"a block XORed with no data", {key, StoredDelta({1, 0})}, Decoder::Result::Malformed},
        {"a block XORed with too little data", {key, StoredDelta({1, 0}, Bytes(16 * 16 * 4 - 1, 3))}, Decoder::Result::Malformed},
        {"a narrower block's XOR one byte short",
         {key, StoredDelta({0, 0, 0, 0, 1, 0}, Bytes(8 * 16 * 4 - 1, 3))}, Decoder::Result::Malformed},
        {"a palette change cut short", {key, Concat({kPaletteChangeFlag}, Bytes(700, 0))}, Decoder::Result::Malformed},
        {"a deflated delta of garbage", {deflatedKey, Bytes(200, 0x5A)}, Decoder::Result::Malformed},
        {"a deflated delta that breaks the stream's run", {deflatedKey, Concat({0}, Zlib(Bytes(8, 0)))},
         Decoder::Result::Malformed},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder decoder;
        ASSERT_TRUE(decoder.begin(kW, kH));
        Decoder::Result result = Decoder::Result::Decoded;
        for (const Bytes& frame : c.frames) result = decoder.decode(frame);
        EXPECT_EQ(result, c.expected);
        // Deltas wait for a key frame; the next key frame decodes.
        EXPECT_EQ(decoder.decode(StoredDelta({})), Decoder::Result::NoKeyFrame);
        ASSERT_EQ(decoder.decode(key), Decoder::Result::Decoded);
        EXPECT_TRUE(std::ranges::equal(decoder.picture(), Picture(7)));
        EXPECT_EQ(decoder.decode(StoredDelta({})), Decoder::Result::Decoded);
    }
}

TEST(ZmbvDecoder, VectorsOutsideThePictureReadZerosAndARefusedDeltaKeepsTheLastPicture) {
    Decoder decoder;
    ASSERT_TRUE(decoder.begin(kW, kH));
    ASSERT_EQ(decoder.decode(StoredKey()), Decoder::Result::Decoded);
    // Block 0 from far up-left (-64, -64), block 1 half beyond the right edge (+16, 0), block 5
    // (the bottom-right one, 8 x 4) from (+63, +63); every other block stays.
    const auto component = [](int v) { return static_cast<std::uint8_t>(v * 2); };
    ASSERT_EQ(decoder.decode(StoredDelta({component(-64), component(-64), component(16), 0, 0, 0, 0, 0, 0, 0,
                                          component(63), component(63)})),
              Decoder::Result::Decoded);
    const auto pixel = [&](int x, int y) { return decoder.picture()[(static_cast<std::size_t>(y) * kW + x) * 4]; };
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(15, 15), 0);
    EXPECT_EQ(pixel(16, 0), 7);
    EXPECT_EQ(pixel(23, 15), 7);
    EXPECT_EQ(pixel(24, 0), 0) << "from x 40, the first column outside";
    EXPECT_EQ(pixel(31, 15), 0);
    EXPECT_EQ(pixel(32, 0), 7);
    EXPECT_EQ(pixel(31, 16), 7);
    EXPECT_EQ(pixel(32, 16), 0);
    EXPECT_EQ(pixel(39, 19), 0);

    const Bytes before(decoder.picture().begin(), decoder.picture().end());
    EXPECT_EQ(decoder.decode(StoredDelta({1, 0}, Bytes(100, 1))), Decoder::Result::Malformed);
    EXPECT_TRUE(std::ranges::equal(decoder.picture(), before));
}

TEST(ZmbvDecoder, RefusesPictureSizesTheStreamCannotCarry) {
    Decoder decoder;
    for (const auto& [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {kLargestSide + 1, 1}, {kLargestSide, kLargestSide}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        EXPECT_FALSE(decoder.begin(w, h));
        EXPECT_EQ(decoder.decode(StoredKey()), Decoder::Result::Malformed);
    }
    Encoder encoder;
    EXPECT_FALSE(encoder.begin(0, 10, PixelFormat::Bgrx32));
    EXPECT_FALSE(encoder.begin(10, 10, PixelFormat::Palette8)) << "without a palette";
}

}  // namespace
}  // namespace snapmoth::zmbv
