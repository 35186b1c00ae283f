// FFmpeg as the independent judge of the files the AVI writer makes: ffprobe must find every
// frame at the stream's rate and size, ffmpeg must decode each frame back to what went in, and
// seeking (which goes through the indexes) must land on the right frames. Files cut off after a
// write of the writer must read as every frame up to the last flush, and continued, as all.
#include "avi/avi_writer.h"

#include "avi_riff_reader.h"
#include "avi_test_outputs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace snapmoth {
namespace {

namespace fs = std::filesystem;
using avitest::MemoryFile;
using avitest::ReadCut;
using avitest::WriteLog;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr std::size_t kFrameBytes = kWidth * kHeight * 3;

std::vector<std::uint8_t> Format() {
    std::vector<std::uint8_t> b;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(40, 4), put(kWidth, 4), put(kHeight, 4), put(1, 2), put(24, 2), put(0, 4);
    put(kFrameBytes, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    return b;
}

// Frame n as a top-down BGR picture: blue and green spell the frame number, red the pixel's
// place, so a lost, repeated or upside-down frame shows.
std::vector<std::uint8_t> TopDownPicture(int n) {
    std::vector<std::uint8_t> p;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            p.push_back(static_cast<std::uint8_t>(n));
            p.push_back(static_cast<std::uint8_t>(n >> 8));
            p.push_back(static_cast<std::uint8_t>(y * 5 + x));
        }
    return p;
}

// The same picture as the DIB rows of the stream: bottom row first.
std::vector<std::uint8_t> DibFrame(int n) {
    const std::vector<std::uint8_t> top = TopDownPicture(n);
    std::vector<std::uint8_t> dib;
    const std::size_t row = kWidth * 3;
    for (int y = kHeight - 1; y >= 0; --y)
        dib.insert(dib.end(), top.begin() + static_cast<std::ptrdiff_t>(y * row),
                   top.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    return dib;
}

struct ShellRun {
    std::string out;
    std::string err;
    int status = -1;
};

ShellRun Shell(const std::string& command, const fs::path& errFile) {
    ShellRun r;
    FILE* pipe = popen((command + " 2>'" + errFile.string() + "'").c_str(), "r");
    if (pipe == nullptr) return r;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
    r.status = pclose(pipe);
    std::ifstream err(errFile);
    r.err.assign(std::istreambuf_iterator<char>(err), {});
    return r;
}

// A time a quarter into frame n at 18 frames per second.
std::string SeekTime(int n) {
    char at[32];
    std::snprintf(at, sizeof at, "%.6f", (n + 0.25) / 18);
    return at;
}

std::map<std::string, std::string> KeyValues(const std::string& text) {
    std::map<std::string, std::string> kv;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    return kv;
}

AviStreamHeader Header() {
    AviStreamHeader h;
    h.dwRate = 18;
    h.dwSuggestedBufferSize = kFrameBytes;
    h.rcFrame = {0, 0, kWidth, kHeight};
    return h;
}

bool SamePicture(const std::string& decoded, std::size_t at, int n) {
    const std::vector<std::uint8_t> want = TopDownPicture(n);
    return decoded.size() >= at + kFrameBytes &&
           std::equal(want.begin(), want.end(), decoded.begin() + static_cast<std::ptrdiff_t>(at),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

class AviWriterFfprobe : public testing::Test {
protected:
    fs::path dir_ = fs::temp_directory_path() / ("snapmoth-avi-ffprobe-" + std::to_string(getpid()));
    void SetUp() override { fs::create_directories(dir_); }
    void TearDown() override { fs::remove_all(dir_); }

    // The file on disk, quoted for the shell.
    std::string Store(const MemoryFile& file) {
        const fs::path avi = dir_ / "capture.avi";
        std::ofstream(avi, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data.data()), static_cast<std::streamsize>(file.data.size()));
        EXPECT_EQ(avi.string().find('\''), std::string::npos);
        return "'" + avi.string() + "'";
    }

    // FFmpeg finds exactly `frames` frames at the stream's rate and size, decodes each to what
    // went in, and seeks (through the indexes) to each of them.
    void ExpectEveryFrame(const MemoryFile& file, int frames) {
        const std::string avis = Store(file);
        const ShellRun probe = Shell("ffprobe -v error -count_frames -select_streams v:0 "
                                "-show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames "
                                "-show_entries format=format_name,nb_streams -of default=noprint_wrappers=1 " + avis,
                                dir_ / "probe.err");
        ASSERT_EQ(probe.status, 0) << probe.err;
        EXPECT_EQ(probe.err, "");
        const auto kv = KeyValues(probe.out);
        EXPECT_EQ(kv.at("format_name"), "avi");
        EXPECT_EQ(kv.at("nb_streams"), "1");
        EXPECT_EQ(kv.at("codec_name"), "rawvideo");
        EXPECT_EQ(kv.at("width"), std::to_string(kWidth));
        EXPECT_EQ(kv.at("height"), std::to_string(kHeight));
        EXPECT_EQ(kv.at("r_frame_rate"), "18/1");
        EXPECT_EQ(kv.at("nb_read_frames"), std::to_string(frames));

        const ShellRun decode = Shell("ffmpeg -v error -i " + avis + " -f rawvideo -pix_fmt bgr24 -", dir_ / "decode.err");
        ASSERT_EQ(decode.status, 0) << decode.err;
        EXPECT_EQ(decode.err, "");
        ASSERT_EQ(decode.out.size(), frames * kFrameBytes);
        for (int n = 0; n < frames; ++n)
            EXPECT_TRUE(SamePicture(decode.out, n * kFrameBytes, n)) << "frame " << n << " decodes differently";
        // Seeking goes through the indexes (decoding in order need not): a seek into each frame's
        // time must read that frame, and the first and last frames must decode after a seek.
        std::string intervals;
        for (int n = 0; n < frames; ++n) intervals += (n ? "," : "") + SeekTime(n) + "%+#1";
        const ShellRun seeks = Shell("ffprobe -v error -select_streams v:0 -read_intervals '" + intervals +
                                         "' -show_entries packet=pts -of csv=p=0 " + avis,
                                     dir_ / "seeks.err");
        ASSERT_EQ(seeks.status, 0) << seeks.err;
        std::string everyFrame;
        for (int n = 0; n < frames; ++n) everyFrame += std::to_string(n) + "\n";
        EXPECT_EQ(seeks.out, everyFrame);
        for (const int n : {0, frames - 1}) {
            const ShellRun seek = Shell("ffmpeg -v error -ss " + SeekTime(n) + " -i " + avis +
                                            " -frames:v 1 -f rawvideo -pix_fmt bgr24 -",
                                        dir_ / "seek.err");
            ASSERT_EQ(seek.status, 0) << seek.err;
            const std::vector<std::uint8_t> want = TopDownPicture(n);
            EXPECT_EQ(seek.out, std::string(want.begin(), want.end())) << "seeking to frame " << n;
        }
    }
};

TEST_F(AviWriterFfprobe, EveryFrameIsFoundAndDecodesToWhatWentIn) {
    struct Case {
        const char* name;
        int frames;
        AviWriterLimits limits;
        double diskShare;  // of the whole file's size that the disk holds; 1 for no limit
        bool multiPart;
    };
    const Case cases[] = {
        {"one plain RIFF", 20, {}, 1.0, false},
        {"many RIFF parts", 100, {32 * 1024, 64}, 1.0, true},
        {"disk full in a later part", 100, {32 * 1024, 64}, 0.6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto write = [&](MemoryFile& file) {
            AviWriter w(file, c.limits);
            EXPECT_TRUE(w.createStream(Header()));
            EXPECT_TRUE(w.setFormat(Format()));
            int n = 0;
            while (n < c.frames && w.writeFrame(DibFrame(n), true)) ++n;
            w.close();
            return n;
        };
        MemoryFile whole;
        ASSERT_EQ(write(whole), c.frames);
        MemoryFile file(c.diskShare < 1 ? static_cast<std::uint64_t>(whole.size() * c.diskShare) : whole.size());
        const int frames = write(file);
        if (c.diskShare < 1) {
            ASSERT_LT(frames, c.frames);
        }
        ExpectEveryFrame(file, frames);

        // The file really has the shape the case is about.
        int parts = 0;
        for (std::size_t pos = 0; pos + 8 <= file.data.size(); ++parts) {
            std::uint32_t size = 0;
            for (int i = 0; i < 4; ++i) size |= std::uint32_t{file.data[pos + 4 + i]} << (8 * i);
            pos += 8 + size;
        }
        EXPECT_EQ(parts > 1, c.multiPart) << parts << " RIFF parts";
    }
}

struct FfprobeCutCase {
    const char* name;
    AviWriterLimits limits;
};

void PrintTo(const FfprobeCutCase& c, std::ostream* out) { *out << c.name; }

constexpr FfprobeCutCase kFfprobeCutCases[] = {
    {"one part", {.flushFrames = 4}},
    {"three frames to a part", {32 * 1024, 64, 4}},
};

// Writers killed after a sample of their writes, and those files continued: one test per case.
class AviWriterFfprobeCut : public AviWriterFfprobe, public testing::WithParamInterface<FfprobeCutCase> {
protected:
    static constexpr int kFrames = 20;
    using Case = FfprobeCutCase;
    // After each call: the writes so far, the frames accepted, the frames up to the last flush.
    struct Step {
        std::size_t writes;
        int accepted;
        int flushed;
    };
    static void Write(const Case& c, WriteLog& log, std::vector<Step>& steps) {
        AviWriter w(log, c.limits);
        ASSERT_TRUE(w.createStream(Header()));
        ASSERT_TRUE(w.setFormat(Format()));
        int flushed = 0;
        for (int n = 0; n < kFrames; ++n) {
            ASSERT_TRUE(w.writeFrame(DibFrame(n), true));
            if ((n + 1) % 4 == 0) flushed = n + 1;
            if (n == 5 || n == 13) {
                ASSERT_TRUE(w.flush());
                flushed = n + 1;
            }
            steps.push_back({log.count(), n + 1, flushed});
        }
        ASSERT_TRUE(w.close());
        steps.push_back({log.count(), kFrames, kFrames});
    }
    static std::pair<int, int> Bounds(const std::vector<Step>& steps, std::size_t writes) {
        Step before{0, 0, 0}, after = steps.front();
        for (const Step& s : steps) {
            if (s.writes <= writes) before = s;
            if (s.writes >= writes) {
                after = s;
                break;
            }
        }
        return {before.flushed, after.accepted};
    }
};

TEST_P(AviWriterFfprobeCut, ACutFileReadsAsTheFramesUpToTheLastFlush) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.name);
    WriteLog log;
    std::vector<Step> steps;
    Write(c, log, steps);
    if (HasFailure()) return;
    for (std::size_t writes = 1; writes <= log.count(); writes += 7) {
        SCOPED_TRACE("cut after " + std::to_string(writes) + " writes");
        const auto bounds = Bounds(steps, writes);
        const auto least = bounds.first, most = bounds.second;
        const std::string avis = Store(log.after(writes));
        const ShellRun probe = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=nb_read_frames -of default=noprint_wrappers=1 " + avis,
                                     dir_ / "probe.err");
        ASSERT_EQ(probe.status, 0) << probe.err;
        EXPECT_EQ(probe.err, "");
        const std::string read = KeyValues(probe.out)["nb_read_frames"];
        const int found = read == "N/A" ? 0 : std::stoi(read);
        EXPECT_GE(found, least) << "frames lost";
        EXPECT_LE(found, most);
        const ShellRun decode = Shell("ffmpeg -v error -i " + avis + " -f rawvideo -pix_fmt bgr24 -", dir_ / "decode.err");
        ASSERT_EQ(decode.status, 0) << decode.err;
        EXPECT_EQ(decode.err, "");
        ASSERT_EQ(decode.out.size(), found * kFrameBytes);
        for (int n = 0; n < found; ++n) EXPECT_TRUE(SamePicture(decode.out, n * kFrameBytes, n)) << "frame " << n;
    }
}

TEST_P(AviWriterFfprobeCut, AFileContinuedAfterACutReadsEveryFrame) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.name);
    WriteLog log;
    std::vector<Step> steps;
    Write(c, log, steps);
    if (HasFailure()) return;
    // Cuts where a part has just ended and where the next has just begun, and others.
    std::vector<std::size_t> cuts;
    for (std::size_t writes = 2; writes < log.count(); ++writes) {
        const bool newPart = ReadCut(log.after(writes)).scannedParts.size() > ReadCut(log.after(writes - 1)).scannedParts.size();
        if (newPart && cuts.size() < 4) cuts.insert(cuts.end(), {writes - 1, writes});
        if (writes % 31 == 0) cuts.push_back(writes);
    }
    EXPECT_EQ(cuts.size() > 4, c.limits.partBytes < AviWriterLimits{}.partBytes);
    for (const std::size_t writes : cuts) {
        SCOPED_TRACE("cut after " + std::to_string(writes) + " writes");
        MemoryFile file = log.after(writes);
        AviWriter w(file, c.limits);
        const std::optional<AviExisting> found = w.readBack(file);
        ASSERT_TRUE(found);
        ASSERT_TRUE(found->unfinished);
        ASSERT_TRUE(w.resume());
        for (int n = static_cast<int>(found->frames); n < kFrames; ++n) ASSERT_TRUE(w.writeFrame(DibFrame(n), true));
        ASSERT_TRUE(w.close());
        ExpectEveryFrame(file, kFrames);
    }
}

INSTANTIATE_TEST_SUITE_P(AviWriterFfprobe, AviWriterFfprobeCut, testing::ValuesIn(kFfprobeCutCases),
                         [](const testing::TestParamInfo<FfprobeCutCase>& info) { return avitest::ParamName(info.param.name); });

}  // namespace
}  // namespace snapmoth
