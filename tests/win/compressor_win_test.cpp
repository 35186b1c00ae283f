// The chosen compressor under Wine: which input format it is given, what reaches it, and that it
// is always closed. Fake compressors, installed in this process as functions, see every call;
// Wine's own codecs show what the program meets in practice.
#include "encode/compressor_win.h"

#include "../support/screen_pictures.h"
#include "capture/bmp_file.h"
#include "capture/bmp_file_win.h"
#include "encode/frame_reduction.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <vfw.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

constexpr DWORD kFakeHandler = mmioFOURCC('s', 'm', 'f', 'k');
constexpr DWORD kFakeCompression = mmioFOURCC('F', 'A', 'K', 'E');
constexpr DWORD kFakeDefaultQuality = 6543;
constexpr DWORD kMsRle = mmioFOURCC('m', 'r', 'l', 'e'), kVideo1 = mmioFOURCC('m', 's', 'v', 'c'),
                kCinepak = mmioFOURCC('c', 'v', 'i', 'd');
constexpr std::int32_t kWidth = 61, kHeight = 37;  // odd: every row padded

std::vector<std::uint8_t> bytesOf(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    return {p, p + size};
}

std::size_t formatBytes(const BITMAPINFOHEADER* h) {
    return h->biSize + (h->biBitCount <= 8 ? 4 * (h->biClrUsed ? h->biClrUsed : 1u << h->biBitCount) : 0);
}

// A compressor that takes BI_RGB frames of the bit counts it is given, "compresses" a frame by
// copying it, and keeps everything it was asked.
struct FakeCodec {
    std::set<WORD> takes;
    DWORD infoFlags = 0;

    int opens = 0, closes = 0, begins = 0, ends = 0;
    std::vector<WORD> queried;
    std::vector<std::uint8_t> begunWith;  // the input format of ICM_COMPRESS_BEGIN
    std::vector<std::uint8_t> state;
    struct Call {
        DWORD flags;
        LONG frame;
        DWORD frameSize, quality;
        std::vector<std::uint8_t> input, previous;
    };
    std::vector<Call> calls;
};
FakeCodec* fake = nullptr;  // the one the installed driver serves

LRESULT CALLBACK fakeDriver(DWORD_PTR, HDRVR, UINT message, LPARAM p1, LPARAM p2) {
    FakeCodec& codec = *fake;
    const auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(p1);
    switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_ENABLE:
    case DRV_DISABLE:
        return 1;  // DRV_SUCCESS
    case DRV_OPEN:
        ++codec.opens;
        return 1;
    case DRV_CLOSE:
        ++codec.closes;
        return 1;
    case ICM_GETINFO: {
        auto* info = reinterpret_cast<ICINFO*>(p1);
        *info = {};
        info->dwSize = sizeof *info;
        info->fccType = ICTYPE_VIDEO;
        info->fccHandler = kFakeHandler;
        info->dwFlags = codec.infoFlags;
        return sizeof *info;
    }
    case ICM_GETDEFAULTQUALITY:
        *reinterpret_cast<DWORD*>(p1) = kFakeDefaultQuality;
        return ICERR_OK;
    case ICM_SETSTATE:
        codec.state = bytesOf(reinterpret_cast<const void*>(p1), static_cast<std::size_t>(p2));
        return static_cast<LRESULT>(p2);
    case ICM_COMPRESS_QUERY:
        codec.queried.push_back(in->biBitCount);
        return in->biCompression == BI_RGB && codec.takes.count(in->biBitCount) ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_COMPRESS_GET_FORMAT: {
        if (!p2) return static_cast<LRESULT>(formatBytes(in));
        std::memcpy(reinterpret_cast<void*>(p2), in, formatBytes(in));
        reinterpret_cast<BITMAPINFOHEADER*>(p2)->biCompression = kFakeCompression;
        return ICERR_OK;
    }
    case ICM_COMPRESS_GET_SIZE:
        return static_cast<LRESULT>(in->biSizeImage);
    case ICM_COMPRESS_BEGIN:
        ++codec.begins;
        codec.begunWith = bytesOf(in, formatBytes(in));
        return ICERR_OK;
    case ICM_COMPRESS_END:
        ++codec.ends;
        return ICERR_OK;
    case ICM_COMPRESS: {
        auto* c = reinterpret_cast<ICCOMPRESS*>(p1);
        const std::size_t size = c->lpbiInput->biSizeImage;
        codec.calls.push_back({c->dwFlags, c->lFrameNum, c->dwFrameSize, c->dwQuality, bytesOf(c->lpInput, size),
                               c->lpPrev ? bytesOf(c->lpPrev, size) : std::vector<std::uint8_t>{}});
        std::memcpy(c->lpOutput, c->lpInput, size);
        c->lpbiOutput->biSizeImage = static_cast<DWORD>(size);
        *c->lpdwFlags = (c->dwFlags & ICCOMPRESS_KEYFRAME) ? AVIIF_KEYFRAME : 0;
        return ICERR_OK;
    }
    default:
        return ICERR_UNSUPPORTED;
    }
}

class FakeCodecTest : public testing::Test {
protected:
    void SetUp() override {
        fake = &codec_;
        ASSERT_TRUE(ICInstall(ICTYPE_VIDEO, kFakeHandler, reinterpret_cast<LPARAM>(&fakeDriver), nullptr,
                              ICINSTALL_FUNCTION));
    }
    void TearDown() override {
        ICRemove(ICTYPE_VIDEO, kFakeHandler, 0);
        EXPECT_EQ(codec_.closes, codec_.opens) << "a compressor was left open";
        EXPECT_EQ(codec_.ends, codec_.begins) << "a compression was left running";
        fake = nullptr;
    }

    FakeCodec codec_;
};

AVICOMPRESSOPTIONS optionsFor(DWORD handler) {
    AVICOMPRESSOPTIONS options{};
    options.fccType = streamtypeVIDEO;
    options.fccHandler = handler;
    options.dwQuality = static_cast<DWORD>(ICQUALITY_DEFAULT);
    options.dwFlags = AVICOMPRESSF_VALID;
    return options;
}

std::vector<std::uint8_t> formatOf(WORD bits, std::span<const std::uint8_t> colourTable = {}) {
    BITMAPINFOHEADER h = BitmapInfo256(kWidth, kHeight, bits).header;
    h.biSizeImage = BmpLayoutFor(kWidth, kHeight, bits).pixelBytes;
    h.biClrUsed = static_cast<DWORD>(colourTable.size() / 4);
    std::vector<std::uint8_t> format(sizeof h + colourTable.size());
    std::memcpy(format.data(), &h, sizeof h);
    std::copy(colourTable.begin(), colourTable.end(), format.begin() + sizeof h);
    return format;
}

// Frames of a few flat colours (of distinct brightness) moving from frame to frame, as a screen's;
// every row ends in a run of the background.
pictures::Picture screenFrame(int n) {
    pictures::Picture picture(kWidth, kHeight);
    picture.fill(0, 0, kWidth, kHeight, {212, 208, 200});
    picture.fill(n * 5, 3, n * 5 + 20, 20, {0, 84, 227});
    picture.fill(7, 22, 50, 30, {255, 255, 255});
    picture.fill(9 + n, 24, 30 + n, 27, {0, 0, 0});
    return picture;
}

// The 24-bit rows an 8-bit frame shows through the colour table of its format.
std::vector<std::uint8_t> shown(const std::vector<std::uint8_t>& format8, const std::vector<std::uint8_t>& rows8) {
    const BmpLayout in = BmpLayoutFor(kWidth, kHeight, 8), out = BmpLayoutFor(kWidth, kHeight, 24);
    const std::uint8_t* table = format8.data() + sizeof(BITMAPINFOHEADER);
    std::vector<std::uint8_t> rows(out.pixelBytes);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            std::memcpy(rows.data() + y * out.rowBytes + 3 * x, table + 4 * rows8[y * in.rowBytes + x], 3);
    return rows;
}

std::vector<std::uint8_t> withoutPadding(std::vector<std::uint8_t> rows24) {
    const BmpLayout layout = BmpLayoutFor(kWidth, kHeight, 24);
    for (int y = 0; y < kHeight; ++y)
        std::fill(rows24.begin() + y * layout.rowBytes + 3 * kWidth, rows24.begin() + (y + 1) * layout.rowBytes, 0);
    return rows24;
}

// The frames of a test in a format of their own: 24 bits, or an 8-bit screen's indices into the
// screen's own colour table.
struct OwnFrames {
    std::vector<std::uint8_t> format;
    std::vector<std::vector<std::uint8_t>> rows;
};

OwnFrames ownFrames(WORD bits, int count) {
    OwnFrames frames{formatOf(24), {}};
    for (int n = 0; n < count; ++n) frames.rows.push_back(screenFrame(n).rows);
    if (bits == 8) {
        RecordingPalette screen(frames.rows[0], kWidth, kHeight);
        frames.format = formatOf(8, screen.colourTable());
        for (auto& rows : frames.rows) {
            std::vector<std::uint8_t> rows8(BmpLayoutFor(kWidth, kHeight, 8).pixelBytes);
            EXPECT_TRUE(screen.reduce(rows, kWidth, kHeight, rows8));
            rows = rows8;
        }
    }
    return frames;
}

TEST_F(FakeCodecTest, TheFirstFormatTheCompressorTakesIsUsedForEveryFrame) {
    struct Case {
        const char* name;
        std::set<WORD> takes;
        WORD frameBits;
        bool starts;
        CompressorInput input;
        std::vector<WORD> queried;
    } cases[] = {
        {"takes 24 bits", {24, 16, 8}, 24, true, CompressorInput::Own, {24}},
        {"takes 16 and 8 bits", {16, 8}, 24, true, CompressorInput::Rgb555, {24, 16}},
        {"takes 8 bits only", {8}, 24, true, CompressorInput::Palette8, {24, 16, 8}},
        {"takes nothing", {}, 24, false, CompressorInput::Own, {24, 16, 8}},
        {"8-bit frames, takes them", {8}, 8, true, CompressorInput::Own, {8}},
        {"8-bit frames, takes 16 bits only", {16}, 8, false, CompressorInput::Own, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        codec_ = {};
        codec_.takes = c.takes;
        const OwnFrames frames = ownFrames(c.frameBits, 3);
        {
            std::optional<VideoCompressor> compressor = VideoCompressor::open(optionsFor(kFakeHandler), 18, 1);
            ASSERT_TRUE(compressor);
            const bool started = compressor->start(frames.format, frames.rows[0]);
            EXPECT_EQ(started, c.starts);
            EXPECT_EQ(codec_.queried, c.queried);
            if (!started) {
                EXPECT_FALSE(compressor->compress(frames.rows[0])) << "compressed without a format";
            } else {
                EXPECT_EQ(compressor->input(), c.input);
                EXPECT_EQ(bytesOf(compressor->inputFormat().data(), compressor->inputFormat().size()), codec_.begunWith);
                const auto* out = reinterpret_cast<const BITMAPINFOHEADER*>(compressor->outputFormat().data());
                EXPECT_EQ(out->biCompression, kFakeCompression) << "the stream's format is not the compressor's";
            }
            for (std::size_t n = 0; started && n < frames.rows.size(); ++n) {
                SCOPED_TRACE(n);
                const auto frame = compressor->compress(frames.rows[n]);
                ASSERT_TRUE(frame);
                ASSERT_EQ(codec_.calls.size(), n + 1);
                const std::vector<std::uint8_t>& received = codec_.calls[n].input;
                EXPECT_EQ(bytesOf(frame->bytes.data(), frame->bytes.size()), received);
                switch (c.input) {
                case CompressorInput::Own:
                    EXPECT_EQ(received, frames.rows[n]);
                    break;
                case CompressorInput::Rgb555: {
                    std::vector<std::uint8_t> expected(BmpLayoutFor(kWidth, kHeight, 16).pixelBytes);
                    ASSERT_TRUE(ReduceTo555(frames.rows[n], kWidth, kHeight, expected));
                    EXPECT_EQ(received, expected);
                    break;
                }
                case CompressorInput::Palette8:
                    // Each colour of these frames has its own entry: through the table the
                    // compressor was given, the frame it received is the frame.
                    EXPECT_EQ(shown(codec_.begunWith, received), withoutPadding(frames.rows[n]));
                    break;
                }
            }
        }
        EXPECT_EQ(codec_.opens, 1);
        EXPECT_EQ(codec_.closes, 1) << "the compressor was not closed";
        EXPECT_EQ(codec_.begins, c.starts ? 1 : 0);
        EXPECT_EQ(codec_.ends, codec_.begins) << "the compression was not ended";
    }
}

TEST_F(FakeCodecTest, TheDialogsChoicesReachEveryFrame) {
    struct Case {
        const char* name;
        DWORD flags, quality, keyFrameEvery, bytesPerSecond;
        DWORD expectedQuality, expectedFrameSize;
        std::vector<bool> keyFrames;
    } cases[] = {
        {"as Wine's dialog leaves them", AVICOMPRESSF_VALID, static_cast<DWORD>(ICQUALITY_DEFAULT), 0, 0,
         kFakeDefaultQuality, 0, {true, false, false, false, false, false, false}},
        {"a key frame every 3, quality 50", AVICOMPRESSF_VALID | AVICOMPRESSF_KEYFRAMES, 5000, 3, 0, 5000, 0,
         {true, false, false, true, false, false, true}},
        {"key frames asked for but not counted", AVICOMPRESSF_VALID, 5000, 3, 0, 5000, 0,
         {true, false, false, false, false, false, false}},
        {"18000 bytes a second at 18 frames", AVICOMPRESSF_VALID | AVICOMPRESSF_DATARATE, 10000, 0, 18000, 10000, 1000,
         {true, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        codec_ = {};
        codec_.takes = {24};
        AVICOMPRESSOPTIONS options = optionsFor(kFakeHandler);
        options.dwFlags = c.flags;
        options.dwQuality = c.quality;
        options.dwKeyFrameEvery = c.keyFrameEvery;
        options.dwBytesPerSecond = c.bytesPerSecond;
        std::uint8_t state[] = {1, 2, 3, 5, 8};
        options.lpParms = state;
        options.cbParms = sizeof state;
        {
            auto compressor = VideoCompressor::open(options, 18, 1);
            ASSERT_TRUE(compressor);
            EXPECT_EQ(codec_.state, bytesOf(state, sizeof state));
            const pictures::Picture frame = screenFrame(0);
            ASSERT_TRUE(compressor->start(formatOf(24), frame.rows));
            std::vector<bool> reported;
            for (std::size_t n = 0; n < c.keyFrames.size(); ++n) reported.push_back(compressor->compress(frame.rows)->keyFrame);
            EXPECT_EQ(reported, c.keyFrames);
        }
        std::vector<bool> asked;
        for (const auto& call : codec_.calls) {
            asked.push_back((call.flags & ICCOMPRESS_KEYFRAME) != 0);
            EXPECT_EQ(call.quality, c.expectedQuality);
            EXPECT_EQ(call.frameSize, c.expectedFrameSize);
            EXPECT_EQ(call.frame, static_cast<LONG>(asked.size() - 1));
        }
        EXPECT_EQ(asked, c.keyFrames);
    }
}

TEST_F(FakeCodecTest, ATemporalCompressorIsHandedThePreviousFrameAsItReceivedIt) {
    codec_.takes = {8};
    codec_.infoFlags = VIDCF_TEMPORAL;  // and not VIDCF_FASTTEMPORALC: it keeps no frame itself
    {
        auto compressor = VideoCompressor::open(optionsFor(kFakeHandler), 18, 1);
        ASSERT_TRUE(compressor);
        ASSERT_TRUE(compressor->start(formatOf(24), screenFrame(0).rows));
        for (int n = 0; n < 3; ++n) ASSERT_TRUE(compressor->compress(screenFrame(n).rows));
    }
    ASSERT_EQ(codec_.calls.size(), 3u);
    EXPECT_TRUE(codec_.calls[0].previous.empty());
    EXPECT_EQ(codec_.calls[1].previous, codec_.calls[0].input);
    EXPECT_EQ(codec_.calls[2].previous, codec_.calls[1].input);
    EXPECT_NE(codec_.calls[2].input, codec_.calls[1].input);
}

TEST(VideoCompressorTest, FullFramesOpenNoCompressor) {
    for (DWORD handler : {DWORD{0}, DWORD{mmioFOURCC('D', 'I', 'B', ' ')}}) {
        EXPECT_TRUE(VideoCompressor::choosesFullFrames(optionsFor(handler)));
        EXPECT_FALSE(VideoCompressor::open(optionsFor(handler), 18, 1));
    }
    EXPECT_FALSE(VideoCompressor::choosesFullFrames(optionsFor(kMsRle)));
    EXPECT_FALSE(VideoCompressor::open(optionsFor(mmioFOURCC('n', 'o', 'n', 'e')), 18, 1)) << "no such compressor";
}

// What Wine's codecs take, as ICCompressQuery answers: only MS-RLE compresses at all, and only
// frames of 8 bits (or 4, of even width).
TEST(WineCodecsTest, OnlyMsRleTakesFramesAndOnlyOf8Bits) {
    struct Case {
        const char* name;
        DWORD handler;
        bool takes24, takes16, takes8;
    } cases[] = {{"MS-RLE", kMsRle, false, false, true},
                 {"Video 1", kVideo1, false, false, false},
                 {"Cinepak", kCinepak, false, false, false}};
    const RecordingPalette palette({}, kWidth, kHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueCompressor codec(ICOpen(ICTYPE_VIDEO, c.handler, ICMODE_COMPRESS));
        ASSERT_TRUE(codec) << "Wine offers it in the dialog, so it opens";
        EXPECT_EQ(ICCompressQuery(codec.get(), formatOf(24).data(), nullptr) == ICERR_OK, c.takes24);
        EXPECT_EQ(ICCompressQuery(codec.get(), formatOf(16).data(), nullptr) == ICERR_OK, c.takes16);
        EXPECT_EQ(ICCompressQuery(codec.get(), formatOf(8, palette.colourTable()).data(), nullptr) == ICERR_OK,
                  c.takes8);

        auto compressor = VideoCompressor::open(optionsFor(c.handler), 18, 1);
        ASSERT_TRUE(compressor);
        EXPECT_EQ(compressor->start(formatOf(24), screenFrame(0).rows), c.takes8);
    }
}

// Applies one MS-RLE frame (a key frame, or a delta over the frame before) to 8-bit rows.
void applyRle8(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& rows) {
    const std::size_t rowBytes = BmpLayoutFor(kWidth, kHeight, 8).rowBytes;
    std::size_t x = 0, y = 0, i = 0;
    while (i + 1 < size && y < static_cast<std::size_t>(kHeight)) {
        const std::uint8_t count = data[i++], code = data[i++];
        if (count > 0) {
            for (int k = 0; k < count && x < static_cast<std::size_t>(kWidth); ++k) rows[y * rowBytes + x++] = code;
        } else if (code == 0) {
            x = 0, ++y;
        } else if (code == 1) {
            return;
        } else if (code == 2) {
            x += data[i++];
            y += data[i++];
        } else {
            for (int k = 0; k < code; ++k) rows[y * rowBytes + x++] = data[i++];
            i += code & 1;
        }
    }
}

TEST(WineCodecsTest, MsRleCompresses24BitFramesReducedTo8BitsAndTheyDecodeBack) {
    auto compressor = VideoCompressor::open(optionsFor(kMsRle), 18, 1);
    ASSERT_TRUE(compressor);
    ASSERT_TRUE(compressor->start(formatOf(24), screenFrame(0).rows));
    EXPECT_EQ(compressor->input(), CompressorInput::Palette8);
    const auto* out = reinterpret_cast<const BITMAPINFOHEADER*>(compressor->outputFormat().data());
    EXPECT_EQ(out->biCompression, static_cast<DWORD>(BI_RLE8));
    EXPECT_EQ(out->biBitCount, 8);
    ASSERT_EQ(compressor->outputFormat().size(), sizeof(BITMAPINFOHEADER) + 1024);
    // The stream's colour table is the one the frames were reduced with.
    const std::vector<std::uint8_t> output(compressor->outputFormat().begin(), compressor->outputFormat().end());
    EXPECT_TRUE(std::equal(output.begin() + sizeof(BITMAPINFOHEADER), output.end(),
                           compressor->inputFormat().begin() + sizeof(BITMAPINFOHEADER)));

    std::vector<std::uint8_t> decoded(BmpLayoutFor(kWidth, kHeight, 8).pixelBytes);
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const pictures::Picture frame = screenFrame(n);
        const auto compressed = compressor->compress(frame.rows);
        ASSERT_TRUE(compressed);
        // Without key frames asked for, the first is one and the rest are changes to the one before.
        EXPECT_EQ(compressed->keyFrame, n == 0);
        EXPECT_LT(compressed->bytes.size(), decoded.size() / 4);
        applyRle8(compressed->bytes.data(), compressed->bytes.size(), decoded);
        EXPECT_EQ(shown(output, decoded), withoutPadding(frame.rows));
    }
}

}  // namespace
}  // namespace snapmoth
