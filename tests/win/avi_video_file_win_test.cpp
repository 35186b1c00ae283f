// The program's own video file under Wine: the platform's compression dialog chooses, the
// platform's compressors compress, the platform's AVI library reads the result back.
#include "encode/avi_video_file_win.h"

#include "../support/compression_dialog_answer.h"
#include "../unit/avi_test_outputs.h"
#include "app/handles_win.h"
#include "avi_handles_win.h"
#include "capture/bmp_file_win.h"
#include "avi/avi_writer.h"

#include "scratch_folder.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <vfw.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

constexpr LONG kWidth = 64, kHeight = 48;

struct Format8 {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

BITMAPINFOHEADER header(WORD bits) {
    BITMAPINFOHEADER h = BitmapInfo256(kWidth, kHeight, bits).header;
    h.biSizeImage = ((kWidth * bits + 31) / 32) * 4 * kHeight;
    h.biClrUsed = bits == 8 ? 256 : 0;
    return h;
}

Format8 eightBitFormat() {
    Format8 f{};
    f.header = header(8);
    for (int i = 0; i < 256; ++i) f.colours[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 0, 0};
    return f;
}

// Runs of a few colours, different in every frame, as screen frames are.
std::vector<std::uint8_t> frame(int n, WORD bits) {
    std::vector<std::uint8_t> pixels(header(bits).biSizeImage);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i / 16 + n * 7) % 5 * 40);
    return pixels;
}

AviStreamHeader streamHeader(WORD bits) {
    AviStreamHeader h;
    h.dwScale = 1;
    h.dwRate = 18;
    h.dwSuggestedBufferSize = header(bits).biSizeImage;
    h.rcFrame = {0, 0, kWidth, kHeight};
    return h;
}

std::span<const std::uint8_t> bytesOf(const void* data, std::size_t size) {
    return {static_cast<const std::uint8_t*>(data), size};
}

class AviVideoFileTest : public testing::Test {
protected:
    void SetUp() override { AVIFileInit(); }
    void TearDown() override { AVIFileExit(); }

    // Writes the frames through the dialog's choice; every step in order, with its result.
    std::vector<std::string> encode(const std::wstring& compressor, const void* format, std::size_t formatSize,
                                    WORD bits, int frames) {
        AviVideoFile video;
        std::vector<std::string> results;
        const auto step = [&](const std::string& name, bool ok) {
            results.push_back(name + (ok ? "" : " failed"));
            return ok;
        };
        step("open", video.open(path_.wstring()));
        VideoFile::Choice choice = VideoFile::Choice::Failed;
        {
            DialogAnswer answer(compressor);
            choice = video.chooseCompressor(streamHeader(bits));
        }
        if (step(choice == VideoFile::Choice::Chosen ? "chosen" : "not chosen", true) &&
            choice == VideoFile::Choice::Chosen && step("begin", video.begin(streamHeader(bits), bytesOf(format, formatSize)))) {
            for (int k = 0; k < frames; ++k) {
                const std::vector<std::uint8_t> pixels = frame(k, bits);
                if (!step("write " + std::to_string(k), video.writeFrame(pixels))) break;
            }
        }
        step("close", video.close());
        return results;
    }

    // What the platform's AVI library reads back of the written video: its stored format, the
    // compressed frames and what they decode to at the written format.
    struct ReadBack {
        Format8 stored{};
        LONG formatSize = 0;
        LONG compressedBytes = 0;
        std::vector<bool> keyFrames;
        std::vector<std::vector<std::uint8_t>> decoded;
    };

    ReadBack readBack(const BITMAPINFOHEADER& written, int frames) {
        ReadBack back;
        UniqueAviFile file;
        UniqueAviStream stream;
        if (AVIFileOpenW(file.put(), path_.c_str(), OF_READ, nullptr) != 0 ||
            AVIFileGetStream(file.get(), stream.put(), streamtypeVIDEO, 0) != 0)
            return back;
        back.formatSize = sizeof back.stored;
        if (AVIStreamReadFormat(stream.get(), 0, &back.stored, &back.formatSize) != 0) back.formatSize = 0;
        for (int k = 0; k < frames; ++k) {
            LONG bytes = 0;
            if (AVIStreamRead(stream.get(), k, 1, nullptr, 0, &bytes, nullptr) == 0) back.compressedBytes += bytes;
            back.keyFrames.push_back(AVIStreamIsKeyFrame(stream.get(), k));
        }
        Format8 wanted{};
        std::memcpy(&wanted, &written, written.biSize + written.biClrUsed * sizeof(RGBQUAD));
        PGETFRAME decoder = AVIStreamGetFrameOpen(stream.get(), &wanted.header);
        if (!decoder) return back;
        for (int k = 0; k < frames; ++k) {
            const auto* decoded = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(decoder, k));
            if (!decoded || decoded->biBitCount != written.biBitCount) break;
            const auto* bits = reinterpret_cast<const std::uint8_t*>(decoded) + decoded->biSize +
                               decoded->biClrUsed * sizeof(RGBQUAD);
            back.decoded.emplace_back(bits, bits + written.biSizeImage);
        }
        AVIStreamGetFrameClose(decoder);
        return back;
    }

    ScratchFolder folder_{L"snapmoth-odml"};
    const std::filesystem::path path_ = folder_ / L"capture.avi";
};

TEST_F(AviVideoFileTest, FullFramesAreWrittenAsTheyCome) {
    const BITMAPINFOHEADER format = header(24);
    const std::vector<std::string> results = encode(L"Full Frames", &format, sizeof format, 24, 3);
    ASSERT_EQ(results, (std::vector<std::string>{"open", "chosen", "begin", "write 0", "write 1", "write 2", "close"}));

    UniqueAviFile file;
    ASSERT_EQ(AVIFileOpenW(file.put(), path_.c_str(), OF_READ, nullptr), 0);
    UniqueAviStream stream;
    ASSERT_EQ(AVIFileGetStream(file.get(), stream.put(), streamtypeVIDEO, 0), 0);
    AVISTREAMINFOW info{};
    AVIStreamInfoW(stream.get(), &info, sizeof info);
    EXPECT_EQ(info.dwRate / info.dwScale, 18u);
    EXPECT_EQ(info.dwLength, 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        std::vector<std::uint8_t> read(format.biSizeImage);
        LONG bytes = 0;
        ASSERT_EQ(AVIStreamRead(stream.get(), k, 1, read.data(), static_cast<LONG>(read.size()), &bytes, nullptr), 0);
        EXPECT_EQ(read, frame(k, 24));
        EXPECT_TRUE(AVIStreamIsKeyFrame(stream.get(), k));
    }
    file.reset();

    // No compressor comes between: the file is byte for byte the writer's, fed the frames as they are.
    avitest::MemoryFile memory;
    AviWriter writer(memory);
    AviStreamHeader direct;
    direct.dwRate = 18;
    direct.dwSuggestedBufferSize = format.biSizeImage;
    direct.rcFrame = {0, 0, kWidth, kHeight};
    ASSERT_TRUE(writer.createStream(direct));
    ASSERT_TRUE(writer.setFormat({reinterpret_cast<const std::uint8_t*>(&format), sizeof format}));
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(writer.writeFrame(frame(k, 24), true));
    ASSERT_TRUE(writer.close());
    std::ifstream written(path_, std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(written), {}), memory.data);
}

TEST_F(AviVideoFileTest, TheChosenCompressorCompressesAndItsFramesDecodeBack) {
    const Format8 format = eightBitFormat();
    const std::vector<std::string> results = encode(L"RLE", &format, sizeof format, 8, 4);
    ASSERT_EQ(results,
              (std::vector<std::string>{"open", "chosen", "begin", "write 0", "write 1", "write 2", "write 3", "close"}));

    const ReadBack back = readBack(format.header, 4);
    EXPECT_EQ(back.stored.header.biCompression, static_cast<DWORD>(BI_RLE8));
    EXPECT_LT(back.compressedBytes, static_cast<LONG>(format.header.biSizeImage));
    ASSERT_EQ(back.decoded.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(back.decoded[k], frame(k, 8)) << k;
}

TEST_F(AviVideoFileTest, MsRleTakes24BitFramesReducedTo8BitsAndTheyDecodeBack) {
    const BITMAPINFOHEADER format = header(24);
    const std::vector<std::string> results = encode(L"RLE", &format, sizeof format, 24, 4);
    ASSERT_EQ(results,
              (std::vector<std::string>{"open", "chosen", "begin", "write 0", "write 1", "write 2", "write 3", "close"}));

    const ReadBack back = readBack(format, 4);
    EXPECT_EQ(back.formatSize, static_cast<LONG>(sizeof(Format8)));
    EXPECT_EQ(back.stored.header.biCompression, static_cast<DWORD>(BI_RLE8));
    EXPECT_EQ(back.stored.header.biBitCount, 8);
    EXPECT_EQ((std::pair{back.stored.header.biWidth, back.stored.header.biHeight}), (std::pair{kWidth, kHeight}));
    EXPECT_LT(back.compressedBytes, static_cast<LONG>(format.biSizeImage));
    // Only the first is asked to be a key frame; the compressor marks the others as changes.
    EXPECT_EQ(back.keyFrames, (std::vector<bool>{true, false, false, false}));
    ASSERT_EQ(back.decoded.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(back.decoded[k], frame(k, 24)) << k;
}

TEST_F(AviVideoFileTest, ACompressorThatTakesNoFormatFailsTheFirstFrameAndTheFileStillCloses) {
    // Under Wine, Video 1 and Cinepak compress nothing: they take neither 24, 16 nor 8 bits. Which
    // format a compressor takes is known only with the first frame, whose colours an 8-bit palette
    // is made from.
    for (const wchar_t* compressor : {L"Video 1", L"Cinepak"}) {
        SCOPED_TRACE(testing::Message() << compressor);
        const BITMAPINFOHEADER format = header(24);
        const std::vector<std::string> results = encode(compressor, &format, sizeof format, 24, 2);
        EXPECT_EQ(results, (std::vector<std::string>{"open", "chosen", "begin", "write 0 failed", "close"}));
        UniqueAviFile file;
        ASSERT_EQ(AVIFileOpenW(file.put(), path_.c_str(), OF_READ, nullptr), 0);
        UniqueAviStream stream;
        EXPECT_NE(AVIFileGetStream(file.get(), stream.put(), streamtypeVIDEO, 0), 0);
    }
}

TEST_F(AviVideoFileTest, CancellingTheDialogLeavesAFileWithoutAStream) {
    const std::vector<std::string> results = encode(L"", nullptr, 0, 24, 0);
    EXPECT_EQ(results, (std::vector<std::string>{"open", "not chosen", "close"}));
    UniqueAviFile file;
    ASSERT_EQ(AVIFileOpenW(file.put(), path_.c_str(), OF_READ, nullptr), 0);
    UniqueAviStream stream;
    EXPECT_NE(AVIFileGetStream(file.get(), stream.put(), streamtypeVIDEO, 0), 0);
}

}  // namespace
}  // namespace snapmoth
