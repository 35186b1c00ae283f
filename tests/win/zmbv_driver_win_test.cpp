// The ZMBV driver DLL under Wine, loaded as a player or the program finds it: installed in this
// process as a function (a registration would reach every later test of the prefix) and opened
// through the compression manager. Frames compress and decompress exactly, key frames come as
// asked, and the program's own compressor drives it end to end.
#include "codec/zmbv_format.h"
#include "encode/compressor_win.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <vfw.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

// A code of its own, so that no ZMBV codec registered in the prefix answers in its place.
constexpr DWORD kHandler = mmioFOURCC('s', 'm', 'z', 't');
constexpr LONG kWidth = 75, kHeight = 41;  // neither a multiple of the block size; rows padded

class ZmbvDriver : public testing::Test {
protected:
    static void SetUpTestSuite() {
        library_ = LoadLibraryW(L"snapmoth-zmbv.dll");  // beside win_tests.exe
        ASSERT_NE(library_, nullptr);
        proc_ = GetProcAddress(library_, "DriverProc");
        ASSERT_NE(proc_, nullptr);
        ASSERT_TRUE(ICInstall(ICTYPE_VIDEO, kHandler, reinterpret_cast<LPARAM>(proc_), nullptr, ICINSTALL_FUNCTION));
    }
    static void TearDownTestSuite() {
        ICRemove(ICTYPE_VIDEO, kHandler, 0);
        if (library_) FreeLibrary(library_);
    }

    static BITMAPINFOHEADER header(LONG height, WORD bits) {
        BITMAPINFOHEADER h{};
        h.biSize = sizeof h;
        h.biWidth = kWidth;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = bits;
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(((kWidth * bits + 31) / 32 * 4) * std::abs(height));
        return h;
    }

    // A DIB of the frames' kind, each frame unlike the last in a few places.
    static std::vector<std::uint8_t> frame(const BITMAPINFOHEADER& h, int n) {
        std::vector<std::uint8_t> bits(h.biSizeImage, 0);
        const std::size_t stride = h.biSizeImage / static_cast<std::size_t>(std::abs(h.biHeight));
        const int bytes = h.biBitCount / 8;
        for (LONG y = 0; y < std::abs(h.biHeight); ++y)
            for (LONG x = 0; x < kWidth; ++x)
                for (int c = 0; c < std::min(bytes, 3); ++c)
                    bits[stride * y + static_cast<std::size_t>(x * bytes + c)] =
                        static_cast<std::uint8_t>((x + n) / 8 * 40 + y * 3 + c * 70 + (x > 30 && y < 10 ? n * 50 : 0));
        return bits;
    }

    static HMODULE library_;
    static FARPROC proc_;
};
HMODULE ZmbvDriver::library_ = nullptr;
FARPROC ZmbvDriver::proc_ = nullptr;

TEST_F(ZmbvDriver, DescribesItselfAsTheSnapmothScreenCodec) {
    const UniqueCompressor codec(ICOpen(ICTYPE_VIDEO, kHandler, ICMODE_QUERY));
    ASSERT_TRUE(codec);
    ICINFO info{};
    ASSERT_EQ(ICGetInfo(codec.get(), &info, sizeof info), sizeof info);
    EXPECT_EQ(std::wstring(info.szDescription), L"Snapmoth Screen (lossless)");
    EXPECT_EQ(info.fccHandler, zmbv::kFourCC);
    EXPECT_TRUE(info.dwFlags & VIDCF_TEMPORAL);
    EXPECT_TRUE(info.dwFlags & VIDCF_FASTTEMPORALC) << "it keeps the previous frame itself";
    DWORD rate = 0;
    EXPECT_EQ(ICSendMessage(codec.get(), ICM_GETDEFAULTKEYFRAMERATE, reinterpret_cast<DWORD_PTR>(&rate), sizeof rate),
              ICERR_OK);
    EXPECT_GT(rate, 1u);
    EXPECT_EQ(ICGetState(codec.get(), nullptr, 0), 0) << "no state to keep";
}

TEST_F(ZmbvDriver, TakesUncompressedFramesOfEveryDepthItCanStore) {
    const UniqueCompressor codec(ICOpen(ICTYPE_VIDEO, kHandler, ICMODE_COMPRESS));
    ASSERT_TRUE(codec);
    struct Case {
        WORD bits;
        DWORD compression;
        bool taken;
        WORD streamBits;
    };
    for (const Case c : {Case{24, BI_RGB, true, 32}, {32, BI_RGB, true, 32}, {16, BI_RGB, true, 16}, {8, BI_RGB, true, 8},
                         {4, BI_RGB, false, 0}, {1, BI_RGB, false, 0}, {24, BI_RLE8, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, compression " + std::to_string(c.compression));
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[256];
        } in{header(kHeight, c.bits), {}};
        in.header.biCompression = c.compression;
        const auto* info = reinterpret_cast<BITMAPINFO*>(&in);
        EXPECT_EQ(ICCompressQuery(codec.get(), info, nullptr) == ICERR_OK, c.taken);
        if (!c.taken) continue;
        BITMAPINFOHEADER out{};
        ASSERT_EQ(ICCompressGetFormat(codec.get(), info, reinterpret_cast<BITMAPINFO*>(&out)), ICERR_OK);
        EXPECT_EQ(out.biCompression, zmbv::kFourCC);
        EXPECT_EQ(out.biBitCount, c.streamBits);
        EXPECT_EQ(out.biWidth, kWidth);
        EXPECT_EQ(out.biHeight, kHeight);
        EXPECT_EQ(ICCompressQuery(codec.get(), info, &out), ICERR_OK);
    }
}

// Compresses the frames with the compression manager's own calls, as a player's recorder would,
// asking for key frames where given, and decompresses them to 24 and 32 bits.
TEST_F(ZmbvDriver, CompressesAndDecompressesExactlyWithKeyFramesWhereAsked) {
    for (const LONG height : {kHeight, -kHeight}) {
        SCOPED_TRACE(height > 0 ? "bottom-up frames" : "top-down frames");
        const UniqueCompressor codec(ICOpen(ICTYPE_VIDEO, kHandler, ICMODE_COMPRESS));
        ASSERT_TRUE(codec);
        BITMAPINFOHEADER in = header(height, 24);
        BITMAPINFOHEADER out{};
        ASSERT_EQ(ICCompressGetFormat(codec.get(), &in, &out), ICERR_OK);
        const LRESULT room = ICCompressGetSize(codec.get(), &in, &out);
        ASSERT_GT(room, 0);
        ASSERT_EQ(ICCompressBegin(codec.get(), &in, &out), ICERR_OK);

        const UniqueCompressor player(ICOpen(ICTYPE_VIDEO, kHandler, ICMODE_DECOMPRESS));
        BITMAPINFOHEADER shown32 = header(kHeight, 32), shown24 = header(-kHeight, 24);
        ASSERT_EQ(ICDecompressQuery(player.get(), &out, &shown32), ICERR_OK);
        ASSERT_EQ(ICDecompressQuery(player.get(), &out, &shown24), ICERR_OK);
        const UniqueCompressor player24(ICOpen(ICTYPE_VIDEO, kHandler, ICMODE_DECOMPRESS));
        ASSERT_EQ(ICDecompressBegin(player.get(), &out, &shown32), ICERR_OK);
        ASSERT_EQ(ICDecompressBegin(player24.get(), &out, &shown24), ICERR_OK);

        const bool asked[] = {true, false, false, true, false};
        for (int n = 0; n < 5; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            std::vector<std::uint8_t> pixels = frame(in, n), compressed(static_cast<std::size_t>(room));
            BITMAPINFOHEADER written = out;
            DWORD flags = 0, chunk = 0;
            ASSERT_EQ(ICCompress(codec.get(), asked[n] ? ICCOMPRESS_KEYFRAME : 0, &written, compressed.data(), &in,
                                 pixels.data(), &chunk, &flags, n, 0, ICQUALITY_HIGH, nullptr, nullptr),
                      ICERR_OK);
            EXPECT_EQ((flags & AVIIF_KEYFRAME) != 0, asked[n]);
            EXPECT_EQ(compressed[0] & zmbv::kKeyFrameFlag, asked[n] ? 1 : 0);
            ASSERT_LE(written.biSizeImage, static_cast<DWORD>(room));

            BITMAPINFOHEADER packet = out;
            packet.biSizeImage = written.biSizeImage;
            std::vector<std::uint8_t> as32(shown32.biSizeImage, 0xEE), as24(shown24.biSizeImage, 0xEE);
            ASSERT_EQ(ICDecompress(player.get(), 0, &packet, compressed.data(), &shown32, as32.data()), ICERR_OK);
            ASSERT_EQ(ICDecompress(player24.get(), 0, &packet, compressed.data(), &shown24, as24.data()), ICERR_OK);
            // Pixel for pixel: the 32-bit picture bottom-up, the 24-bit one top-down.
            const std::size_t stride24 = in.biSizeImage / kHeight;
            bool same32 = true, same24 = true;
            for (LONG y = 0; y < kHeight; ++y) {
                const LONG fromTop = height > 0 ? kHeight - 1 - y : y;  // row y of the picture in the frame
                for (LONG x = 0; x < kWidth; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const std::uint8_t want = pixels[stride24 * fromTop + static_cast<std::size_t>(x * 3 + c)];
                        same32 &= as32[static_cast<std::size_t>((kHeight - 1 - y) * kWidth + x) * 4 + c] == want;
                        same24 &= as24[stride24 * y + static_cast<std::size_t>(x * 3 + c)] == want;
                    }
            }
            EXPECT_TRUE(same32);
            EXPECT_TRUE(same24);
        }
        // Garbage is refused, and the next key frame decodes again.
        BITMAPINFOHEADER broken = out;
        std::vector<std::uint8_t> garbage(300, 0x5A), as32(shown32.biSizeImage);
        broken.biSizeImage = static_cast<DWORD>(garbage.size());
        EXPECT_NE(ICDecompress(player.get(), 0, &broken, garbage.data(), &shown32, as32.data()), ICERR_OK);
        garbage[0] = zmbv::kKeyFrameFlag;
        EXPECT_NE(ICDecompress(player.get(), 0, &broken, garbage.data(), &shown32, as32.data()), ICERR_OK);
        ICDecompressEnd(player.get());
        ICDecompressEnd(player24.get());
        ICCompressEnd(codec.get());
    }
}

TEST_F(ZmbvDriver, MakesKeyFramesAtTheRateItIsGiven) {
    const UniqueCompressor codec(ICOpen(ICTYPE_VIDEO, kHandler, ICMODE_COMPRESS));
    ASSERT_TRUE(codec);
    BITMAPINFOHEADER in = header(kHeight, 32), out{};
    ASSERT_EQ(ICCompressGetFormat(codec.get(), &in, &out), ICERR_OK);
    ICCOMPRESSFRAMES frames{};
    frames.lpbiInput = &in;
    frames.lpbiOutput = &out;
    frames.lKeyRate = 3;
    frames.dwRate = 18;
    frames.dwScale = 1;
    ASSERT_EQ(ICSendMessage(codec.get(), ICM_COMPRESS_FRAMES_INFO, reinterpret_cast<DWORD_PTR>(&frames), sizeof frames),
              ICERR_OK);
    ASSERT_EQ(ICCompressBegin(codec.get(), &in, &out), ICERR_OK);
    std::vector<std::uint8_t> compressed(static_cast<std::size_t>(ICCompressGetSize(codec.get(), &in, &out)));
    std::string keys;
    for (int n = 0; n < 8; ++n) {
        std::vector<std::uint8_t> pixels = frame(in, n);
        BITMAPINFOHEADER written = out;
        DWORD flags = 0, chunk = 0;
        // Only the first frame is asked for; the rate places the others, and an asked one resets it.
        ASSERT_EQ(ICCompress(codec.get(), n == 0 || n == 4 ? ICCOMPRESS_KEYFRAME : 0, &written, compressed.data(), &in,
                             pixels.data(), &chunk, &flags, n, 0, ICQUALITY_HIGH, nullptr, nullptr),
                  ICERR_OK);
        keys += flags & AVIIF_KEYFRAME ? 'K' : '-';
    }
    EXPECT_EQ(keys, "K--KK--K");
    ICCompressEnd(codec.get());
}

// The program's own compressor, as the encoder uses it: the frames' own 24-bit format is taken,
// the stream is ZMBV, only the first frame is a key frame unless the options ask for more.
TEST_F(ZmbvDriver, TheProgramsCompressorTakesTheFramesAsTheyAre) {
    AVICOMPRESSOPTIONS options{};
    options.fccType = streamtypeVIDEO;
    options.fccHandler = kHandler;
    options.dwQuality = static_cast<DWORD>(ICQUALITY_DEFAULT);
    options.dwFlags = AVICOMPRESSF_KEYFRAMES;
    options.dwKeyFrameEvery = 4;
    std::optional<VideoCompressor> compressor = VideoCompressor::open(options, 18, 1);
    ASSERT_TRUE(compressor);
    const BITMAPINFOHEADER in = header(kHeight, 24);
    const std::vector<std::uint8_t> first = frame(in, 0);
    ASSERT_TRUE(compressor->start({reinterpret_cast<const std::uint8_t*>(&in), sizeof in}, first));
    EXPECT_EQ(compressor->input(), CompressorInput::Own);
    const auto* stream = reinterpret_cast<const BITMAPINFOHEADER*>(compressor->outputFormat().data());
    EXPECT_EQ(stream->biCompression, zmbv::kFourCC);

    const UniqueCompressor player(ICOpen(ICTYPE_VIDEO, kHandler, ICMODE_DECOMPRESS));
    BITMAPINFOHEADER shown = header(kHeight, 24);
    ASSERT_EQ(ICDecompressBegin(player.get(), stream, &shown), ICERR_OK);
    std::string keys;
    for (int n = 0; n < 6; ++n) {
        const std::vector<std::uint8_t> pixels = frame(in, n);
        const auto compressed = compressor->compress(pixels);
        ASSERT_TRUE(compressed);
        keys += compressed->keyFrame ? 'K' : '-';
        BITMAPINFOHEADER packet = *stream;
        packet.biSizeImage = static_cast<DWORD>(compressed->bytes.size());
        std::vector<std::uint8_t> decoded(shown.biSizeImage);
        ASSERT_EQ(ICDecompress(player.get(), 0, &packet, const_cast<std::uint8_t*>(compressed->bytes.data()), &shown,
                               decoded.data()),
                  ICERR_OK);
        EXPECT_EQ(decoded, pixels) << "frame " << n;
    }
    EXPECT_EQ(keys, "K---K-");
    ICDecompressEnd(player.get());
}

}  // namespace
}  // namespace snapmoth
