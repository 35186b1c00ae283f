// What a 1916 x 1076 frame (the video of a 1920 x 1080 screen) costs under Wine on its way through
// the chosen compressor: compressor_bench.exe [rounds]. For MS-RLE, which takes 8-bit frames only,
// each 24-bit frame is reduced with the recording's palette, then compressed, as a key frame or as
// the changes to the frame before. Peer: copying the 24-bit frame; interleaved; the ratios are the
// medians of the per-round ratios. bench/compressor_bench.py runs it in a private Wine prefix.
#include "../tests/support/screen_pictures.h"
#include "capture/bmp_file.h"
#include "encode/compressor_win.h"
#include "encode/frame_reduction.h"

#include <windows.h>
#include <vfw.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace snapmoth {
namespace {

constexpr std::int32_t kWidth = 1916, kHeight = 1076;
constexpr int kFrames = 8;  // a window moving across the picture, a few pixels a frame

double milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<std::uint8_t> format24() {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = kWidth;
    h.biHeight = kHeight;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    h.biSizeImage = BmpLayoutFor(kWidth, kHeight, 24).pixelBytes;
    std::vector<std::uint8_t> format(sizeof h);
    std::memcpy(format.data(), &h, sizeof h);
    return format;
}

std::optional<VideoCompressor> msRle(bool everyFrameAKeyFrame, const std::vector<std::uint8_t>& first) {
    AVICOMPRESSOPTIONS options{};
    options.fccType = streamtypeVIDEO;
    options.fccHandler = mmioFOURCC('m', 'r', 'l', 'e');
    options.dwQuality = static_cast<DWORD>(ICQUALITY_DEFAULT);
    options.dwFlags = AVICOMPRESSF_VALID | (everyFrameAKeyFrame ? AVICOMPRESSF_KEYFRAMES : 0);
    options.dwKeyFrameEvery = 1;
    auto compressor = VideoCompressor::open(options, 24, 1);
    if (!compressor || !compressor->start(format24(), first)) return std::nullopt;
    return compressor;
}

}  // namespace
}  // namespace snapmoth

int main(int argc, char** argv) {
    using namespace snapmoth;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    struct Scene {
        const char* name;
        pictures::Picture (*draw)(std::int32_t, std::int32_t, std::uint32_t);
    } scenes[] = {{"flat UI", pictures::FlatUi}, {"anti-aliased text", pictures::AntiAliasedText},
                  {"photo-like", pictures::PhotoLike}};
    const BmpLayout layout8 = BmpLayoutFor(kWidth, kHeight, 8);
    for (const Scene& scene : scenes) {
        const pictures::Picture background = scene.draw(kWidth, kHeight, 1);
        const pictures::Picture window = scene.draw(kWidth, kHeight, 2);
        std::vector<std::vector<std::uint8_t>> frames;
        for (int n = 0; n < kFrames; ++n) {
            pictures::Picture frame = background;
            frame.paste(window, 200 + 6 * n, 150 + 4 * n, 900 + 6 * n, 650 + 4 * n);
            frames.push_back(frame.rows);
        }
        std::vector<std::uint8_t> copy(frames[0].size()), rows8(layout8.pixelBytes);
        RecordingPalette palette(frames[0], kWidth, kHeight);
        std::size_t keyBytes = 0, changeBytes = 0;

        struct Work {
            const char* name;
            std::function<bool()> run;  // all frames once; false on a failure
            std::vector<double> ms, ratios;
        };
        // Opened and started (the palette made) before the clock runs: once a recording.
        std::optional<VideoCompressor> keyFrames, changes;
        Work work[] = {
            {"copy of the 24-bit frame (peer)", [&] {
                 for (const auto& f : frames) std::memcpy(copy.data(), f.data(), copy.size());
                 return true;
             }, {}, {}},
            {"reduce to 8 bits (palette)", [&] {
                 for (const auto& f : frames)
                     if (!palette.reduce(f, kWidth, kHeight, rows8)) return false;
                 return true;
             }, {}, {}},
            {"MS-RLE key frames (with reduce)", [&] {
                 keyBytes = 0;
                 for (const auto& f : frames) {
                     const auto frame = keyFrames ? keyFrames->compress(f) : std::nullopt;
                     if (!frame) return false;
                     keyBytes += frame->bytes.size();
                 }
                 return true;
             }, {}, {}},
            {"MS-RLE changes (with reduce)", [&] {
                 changeBytes = 0;
                 for (const auto& f : frames) {
                     const auto frame = changes ? changes->compress(f) : std::nullopt;
                     if (!frame) return false;
                     changeBytes += frame->bytes.size();
                 }
                 return true;
             }, {}, {}},
        };
        for (int round = 0; round < rounds; ++round) {
            keyFrames.reset();
            changes.reset();
            keyFrames = msRle(true, frames[0]);
            changes = msRle(false, frames[0]);
            double peer = 0;
            for (Work& w : work) {
                bool ok = true;
                const double ms = milliseconds([&] { ok = w.run(); }) / kFrames;
                if (!ok) {
                    std::printf("%s: %s failed\n", scene.name, w.name);
                    return 1;
                }
                if (&w == &work[0]) peer = ms;
                w.ms.push_back(ms);
                w.ratios.push_back(ms / peer);
            }
        }
        std::printf("%s, %d frames of %dx%d, %d rounds: median ms a frame, median ratio to the copy\n", scene.name,
                    kFrames, kWidth, kHeight, rounds);
        for (const Work& w : work) std::printf("  %-34s %7.2f ms  x %.2f\n", w.name, median(w.ms), median(w.ratios));
        std::printf("  compressed: key frames %.0f KiB a frame, changes %.0f KiB a frame (24-bit frame %u KiB)\n\n",
                    keyBytes / 1024.0 / kFrames, changeBytes / 1024.0 / kFrames,
                    BmpLayoutFor(kWidth, kHeight, 24).pixelBytes / 1024);
    }
    return 0;
}
