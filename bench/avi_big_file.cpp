// Writes an AVI of more than 4 GiB with the program's AVI writer, flushing it once a second as
// the encoder does, times it against plain writes of the same bytes, counts what the writer
// writes beyond the frames, and has ffprobe and ffmpeg check every frame of it; then deletes it.
//
//   avi_big_file [directory] [frames]     (defaults: the temporary directory, 800 frames)
//
// Frames are 1920x1080 24-bit (6 MB each, as the encoder hands them over), so 800 frames make
// about 5 GB. Needs twice that much free disk for a moment. Time it in a tree configured with
// -DCMAKE_BUILD_TYPE=Release -DSNAPMOTH_SANITIZE=OFF.
#include "avi/avi_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using snapmoth::AviOutput;
using snapmoth::AviStreamHeader;
using snapmoth::AviWriter;
namespace fs = std::filesystem;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;
constexpr int kRate = 18;

class FdOutput final : public AviOutput {
public:
    explicit FdOutput(const fs::path& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)) {}
    ~FdOutput() {
        if (fd_ >= 0) close(fd_);
    }
    FdOutput(const FdOutput&) = delete;
    FdOutput& operator=(const FdOutput&) = delete;
    bool ok() const { return fd_ >= 0; }
    bool sync() { return fsync(fd_) == 0; }

    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        written_ += bytes.size();
        while (!bytes.empty()) {
            const ssize_t n = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
            if (n <= 0) return false;
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
        }
        return true;
    }
    bool truncate(std::uint64_t size) override { return ftruncate(fd_, static_cast<off_t>(size)) == 0; }
    std::uint64_t written() const { return written_; }

private:
    int fd_;
    std::uint64_t written_ = 0;
};

// Frame n: a fixed picture whose first bytes carry n, so each frame is told apart.
void stamp(std::vector<std::uint8_t>& frame, int n) {
    for (int i = 0; i < 8; ++i) frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * (i % 4)));
}

std::vector<std::uint8_t> format() {
    std::vector<std::uint8_t> b;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(40, 4), put(kWidth, 4), put(kHeight, 4), put(1, 2), put(24, 2), put(0, 4);
    put(static_cast<std::uint32_t>(kFrameBytes), 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    return b;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[1 << 16];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const int frames = argc > 2 ? std::atoi(argv[2]) : 800;
    const fs::path avi = dir / "snapmoth-big.avi";
    const fs::path raw = dir / "snapmoth-big.raw";
    std::vector<std::uint8_t> frame(kFrameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + i / 5760);
    bool good = true;
    std::uint64_t aviWritten = 0;
    int flushes = 0;

    // The peer: the same frames written straight to a file, no container. The best of two runs
    // of each counts: this disk's speed wanders from run to run.
    const auto writeRaw = [&] {
        FdOutput out(raw);
        if (!out.ok()) return -1.0;
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < frames; ++n) {
            stamp(frame, n);
            good = out.writeAt(std::uint64_t{kFrameBytes} * n, frame) && good;
        }
        good = out.sync() && good;
        const double s = seconds(start);
        fs::remove(raw);
        return s;
    };
    const auto writeAvi = [&] {
        FdOutput out(avi);
        if (!out.ok()) return -1.0;
        const auto start = std::chrono::steady_clock::now();
        AviWriter writer(out);
        AviStreamHeader header;
        header.dwRate = kRate;
        header.dwSuggestedBufferSize = static_cast<std::uint32_t>(kFrameBytes);
        header.rcFrame = {0, 0, kWidth, kHeight};
        good = writer.createStream(header) && writer.setFormat(format()) && good;
        auto lastFlush = start;
        flushes = 0;
        for (int n = 0; n < frames && good; ++n) {
            stamp(frame, n);
            good = writer.writeFrame(frame, true);
            if (seconds(lastFlush) >= 1) {
                good = writer.flush() && good;
                lastFlush = std::chrono::steady_clock::now();
                ++flushes;
            }
        }
        good = writer.close() && good;
        good = out.sync() && good;
        aviWritten = out.written();
        return seconds(start);
    };
    // Taking turns A B B A, so that each goes first once.
    double rawSeconds = 1e300, aviSeconds = 1e300;
    for (int round = 0; round < 2; ++round) {
        double r = 0, a = 0;
        if (round == 0) {
            a = writeAvi();
            r = writeRaw();
        } else {
            r = writeRaw();
            fs::remove(avi);
            a = writeAvi();
        }
        if (r < 0 || a < 0) return std::perror("writing"), 2;
        std::printf("round %d: avi writer %.1f s, plain writes %.1f s\n", round + 1, a, r);
        rawSeconds = std::min(rawSeconds, r);
        aviSeconds = std::min(aviSeconds, a);
    }
    const double gb = static_cast<double>(fs::file_size(avi)) / 1e9;
    std::printf("wrote %s: %d frames, %.2f GB, %s\n", avi.c_str(), frames, gb, good ? "writer reported success" : "WRITE FAILED");
    std::printf("best: avi writer %.0f frames/s (%.0f MB/s), plain writes %.0f frames/s; writer / plain %.3f\n",
                frames / aviSeconds, gb * 1e3 / aviSeconds, frames / rawSeconds, rawSeconds / aviSeconds);
    const double frameBytes = static_cast<double>(kFrameBytes) * frames;
    std::printf("the writer wrote %.0f bytes beyond the frames (%.4f%% of them), flushing on its own every 64 frames and %d times more when asked\n",
                static_cast<double>(aviWritten) - frameBytes, (static_cast<double>(aviWritten) - frameBytes) * 100 / frameBytes, flushes);

    const auto checkStart = std::chrono::steady_clock::now();
    // (Built by appending: GCC 12 at -O3 warns about `"'" + string` that it cannot prove safe.)
    const std::string q = std::string(1, '\'').append(avi.string()).append(1, '\'');
    const std::string probe = run("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                  "stream=width,height,r_frame_rate,nb_read_packets -of csv=p=0 " + q + " 2>&1");
    const std::string wantProbe = std::to_string(kWidth) + "," + std::to_string(kHeight) + "," + std::to_string(kRate) +
                                  "/1," + std::to_string(frames) + "\n";
    std::printf("ffprobe: %s", probe.c_str());
    good = probe == wantProbe && good;

    // Seeking goes through the OpenDML indexes; every 50th frame and the last must be found.
    std::vector<int> targets;
    for (int n = 0; n < frames; n += 50) targets.push_back(n);
    if (frames > 0 && targets.back() != frames - 1) targets.push_back(frames - 1);
    std::string intervals, wantPts;
    for (const int n : targets) {
        char at[32];
        std::snprintf(at, sizeof at, "%.6f", (n + 0.25) / kRate);
        if (!intervals.empty()) intervals += ',';
        intervals.append(at).append("%+#1");
        wantPts += std::to_string(n) + "\n";
    }
    const std::string pts = run("ffprobe -v error -select_streams v:0 -read_intervals '" + intervals +
                                "' -show_entries packet=pts -of csv=p=0 " + q + " 2>&1");
    const bool seeksOk = pts == wantPts;
    std::printf("seeks to every 50th frame and the last: %s\n", seeksOk ? "all found" : pts.c_str());
    good = seeksOk && good;

    for (const int n : {0, frames - 1}) {
        char at[32];
        std::snprintf(at, sizeof at, "%.6f", (n + 0.25) / kRate);
        const std::string got = run(std::string("ffmpeg -v error -ss ") + at + " -i " + q +
                                    " -frames:v 1 -c copy -f rawvideo - 2>/dev/null");
        stamp(frame, n);
        const bool same = got.size() == frame.size() && std::memcmp(got.data(), frame.data(), frame.size()) == 0;
        std::printf("frame %d read back after a seek: %s\n", n, same ? "identical" : "DIFFERENT");
        good = same && good;
    }
    std::printf("checks took %.1f s\n", seconds(checkStart));

    fs::remove(avi);
    std::printf("result: %s\n", good ? "ok" : "FAILED");
    return good ? 0 : 1;
}
