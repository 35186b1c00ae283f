// FFmpeg and the codec, both ways: FFmpeg decodes the files the encoder makes to exactly what
// went in, and the decoder decodes the files FFmpeg's own ZMBV encoder makes to exactly the
// pictures FFmpeg was given.
#include "codec/zmbv_decoder.h"
#include "codec/zmbv_encoder.h"
#include "avi/avi_writer.h"

#include "avi_test_outputs.h"
#include "zmbv_pictures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace snapmoth::zmbv {
namespace {

namespace fs = std::filesystem;
using zmbvtest::AsStored;
using zmbvtest::InFormat;
using zmbvtest::Screen;
using zmbvtest::ScreenState;
using zmbvtest::Stride;
using Bytes = std::vector<std::uint8_t>;

// A desktop session in a few frames: typing, a drag that runs off the top-left corner and back,
// a scroll, a still picture.
const std::vector<ScreenState> kSession = {
    {}, {8, 6, 0, 4}, {8, 6, 0, 9}, {-7, -5, 0, 9}, {-30, -20, 0, 9}, {3, 40, 0, 9}, {3, 40, 18, 9}, {3, 40, 27, 12},
    {3, 40, 27, 12}, {3, 40, 60, 12},
};

struct Format {
    const char* name;
    int bits;
    PixelFormat format;
    const char* ffmpegPixels;  // FFmpeg's name of the stream's pixels
};
const Format kFormats[] = {
    {"32 bits from 24", 24, PixelFormat::Bgrx32, "bgr0"},
    {"16 bits 555", 16, PixelFormat::Rgb555, "rgb555le"},
    {"16 bits 565", 16, PixelFormat::Rgb565, "rgb565le"},
    {"8 bits", 8, PixelFormat::Palette8, "bgr24"},
};

std::string Shell(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    status = pclose(pipe);
    return out;
}

void Put(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The frames of a RIFF file's movi lists, in order.
void Packets(const Bytes& file, std::size_t at, std::size_t end, std::vector<Bytes>& packets) {
    while (at + 8 <= end) {
        const std::uint32_t id = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<std::uint32_t>(file[at + 3]) << 24;
        const std::size_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | static_cast<std::size_t>(file[at + 7]) << 24;
        if (at + 8 + size > end) break;
        if (id == MakeFourCC('R', 'I', 'F', 'F') || id == MakeFourCC('L', 'I', 'S', 'T'))
            Packets(file, at + 12, at + 8 + size, packets);
        else if ((id >> 16) == ('d' | 'c' << 8))
            packets.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                 file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        at += 8 + size + (size & 1);
    }
}

class ZmbvFfmpeg : public testing::Test {
protected:
    fs::path dir_ = fs::temp_directory_path() / ("snapmoth-zmbv-ffmpeg-" + std::to_string(getpid()));
    void SetUp() override { fs::create_directories(dir_); }
    void TearDown() override { fs::remove_all(dir_); }
};

TEST_F(ZmbvFfmpeg, DecodesTheEncodersFilesExactly) {
    for (const auto& [width, height] : {std::pair{160, 96}, {101, 37}}) {
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(width) + " x " + std::to_string(height));
            Encoder encoder;
            ASSERT_TRUE(encoder.begin(width, height, f.format, zmbvtest::Palette()));
            Decoder ours;
            ASSERT_TRUE(ours.begin(width, height));
            avitest::MemoryFile file;
            AviWriter writer(file);
            AviStreamHeader header;
            header.fccHandler = kFourCC;
            header.dwRate = 18;
            header.rcFrame = {0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
            ASSERT_TRUE(writer.createStream(header));
            Bytes format;
            Put(format, 40, 4), Put(format, static_cast<std::uint32_t>(width), 4), Put(format, static_cast<std::uint32_t>(height), 4);
            Put(format, 1, 2), Put(format, static_cast<std::uint32_t>(BytesPerPixel(f.format) * 8), 2), Put(format, kFourCC, 4);
            for (int i = 0; i < 5; ++i) Put(format, 0, 4);
            ASSERT_TRUE(writer.setFormat(format));

            std::string expected;
            for (std::size_t i = 0; i < kSession.size(); ++i) {
                const Bytes rows = InFormat(Screen(width, height, kSession[i]), width, height, f.bits, f.format);
                Bytes frame(encoder.largestFrame());
                frame.resize(encoder.encode({rows.data(), static_cast<std::ptrdiff_t>(Stride(width, f.bits)), f.bits},
                                            i == 6, frame));
                ASSERT_FALSE(frame.empty());
                ASSERT_TRUE(writer.writeFrame(frame, encoder.lastWasKeyFrame()));
                ASSERT_EQ(ours.decode(frame), Decoder::Result::Decoded);
                if (f.format == PixelFormat::Palette8) {
                    Bytes bgr(static_cast<std::size_t>(width) * height * 3);
                    ours.writeBgr(bgr.data(), width * 3, 24);
                    expected.append(bgr.begin(), bgr.end());
                } else {
                    const Bytes stored = AsStored(rows, width, height, f.bits);
                    expected.append(stored.begin(), stored.end());
                }
            }
            ASSERT_TRUE(writer.close());
            const fs::path avi = dir_ / "ours.avi";
            std::ofstream(avi, std::ios::binary).write(reinterpret_cast<const char*>(file.data.data()),
                                                       static_cast<std::streamsize>(file.data.size()));
            int status = -1;
            const std::string decoded = Shell("ffmpeg -v error -i '" + avi.string() + "' -f rawvideo -pix_fmt " +
                                                f.ffmpegPixels + " - 2>'" + (dir_ / "err").string() + "'",
                                            status);
            std::ifstream errFile(dir_ / "err");
            const std::string err{std::istreambuf_iterator<char>(errFile), {}};
            ASSERT_EQ(status, 0) << err;
            EXPECT_EQ(err, "");
            ASSERT_EQ(decoded.size(), expected.size());
            const std::size_t frameBytes = expected.size() / kSession.size();
            for (std::size_t i = 0; i < kSession.size(); ++i)
                EXPECT_EQ(decoded.compare(i * frameBytes, frameBytes, expected, i * frameBytes, frameBytes), 0)
                    << "frame " << i << " decodes differently";
        }
    }
}

TEST_F(ZmbvFfmpeg, DecodesFfmpegsFilesExactly) {
    const int width = 150, height = 90;
    for (const Format& f : kFormats) {
        if (f.format == PixelFormat::Palette8) continue;  // FFmpeg takes no raw 8-bit frames
        SCOPED_TRACE(f.name);
        const int bits = f.format == PixelFormat::Bgrx32 ? 32 : 16;
        const fs::path raw = dir_ / "frames.raw", avi = dir_ / "theirs.avi";
        std::vector<Bytes> pictures;
        {
            std::ofstream out(raw, std::ios::binary);
            for (const ScreenState& s : kSession) {
                const Bytes rows = InFormat(Screen(width, height, s), width, height, bits, f.format);
                pictures.push_back(AsStored(rows, width, height, bits));
                if (bits == 32)  // FFmpeg's bgr0 is given zeros where our 32-bit rows carry noise
                    out.write(reinterpret_cast<const char*>(pictures.back().data()), static_cast<std::streamsize>(pictures.back().size()));
                else
                    out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
            }
        }
        // FFmpeg's ZMBV encoder takes its key-frame interval from keyint_min.
        int status = -1;
        Shell("ffmpeg -v error -y -f rawvideo -pix_fmt " + std::string(f.ffmpegPixels) + " -s " + std::to_string(width) +
                "x" + std::to_string(height) + " -i '" + raw.string() + "' -c:v zmbv -keyint_min 4 '" + avi.string() + "' 2>&1",
            status);
        ASSERT_EQ(status, 0);
        std::ifstream in(avi, std::ios::binary);
        const Bytes file{std::istreambuf_iterator<char>(in), {}};
        std::vector<Bytes> packets;
        Packets(file, 0, file.size(), packets);
        ASSERT_EQ(packets.size(), kSession.size());
        Decoder decoder;
        ASSERT_TRUE(decoder.begin(width, height));
        for (std::size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_EQ(packets[i][0] & kKeyFrameFlag, i % 4 == 0 ? 1 : 0);
            ASSERT_EQ(decoder.decode(packets[i]), Decoder::Result::Decoded);
            EXPECT_EQ(decoder.format(), f.format);
            EXPECT_TRUE(std::ranges::equal(decoder.picture(), pictures[i]));
        }
    }
}

}  // namespace
}  // namespace snapmoth::zmbv
