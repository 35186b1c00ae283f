// The encoder's speed with the program's own AVI writer against the platform's AVI library, on
// the same frame files in the same run, interleaved: encoder_bench.exe [frames] [width height].
// Each round prepares the frame files, encodes them to full frames and prints frames a second.
#include "app/app_state.h"
#include "app/temp_files.h"
#include "capture/bmp_file.h"
#include "capture/bmp_file_win.h"
#include "compression_dialog_answer.h"
#include "headless_encoder_host.h"
#include "platform_video_file_win.h"
#include "video/avi_encoder_win.h"
#include "video/opendml_video_file_win.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

// Times the encoding proper: from the first frame written to the file closed, so that the
// dialog (and the two seconds Wine waits for a window manager when it closes) is not counted.
class TimedVideoFile final : public VideoFile {
public:
    explicit TimedVideoFile(VideoFile& inner) : inner_(inner) {}
    double seconds() const { return std::chrono::duration<double>(end_ - start_).count(); }

    HRESULT createFile(const wchar_t* path) override { return inner_.createFile(path); }
    HRESULT createStream(const AVISTREAMINFOW& header) override { return inner_.createStream(header); }
    INT_PTR chooseCompression() override { return inner_.chooseCompression(); }
    HRESULT makeCompressedStream() override { return inner_.makeCompressedStream(); }
    HRESULT setFormat(const void* format, LONG size) override { return inner_.setFormat(format, size); }
    HRESULT writeKeyFrame(LONG sample, const void* bits, LONG size) override {
        if (sample == 0) start_ = std::chrono::steady_clock::now();
        return inner_.writeKeyFrame(sample, bits, size);
    }
    HRESULT release() override {
        const HRESULT result = inner_.release();
        end_ = std::chrono::steady_clock::now();
        return result;
    }

private:
    VideoFile& inner_;
    std::chrono::steady_clock::time_point start_, end_;
};

// Frames like a screen's: large flat areas with some detail, different in every frame.
void prepareFrames(const std::wstring& folder, int count, int width, int height) {
    const BmpLayout layout = BmpLayoutFor(width, height, 24);
    std::vector<std::uint8_t> pixels(layout.pixelBytes);
    for (int n = 1; n <= count; ++n) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * layout.rowBytes;
            for (int x = 0; x < width; ++x) {
                const bool detail = ((x + n * 8) / 64 + y / 48) % 7 == 0;
                row[x * 3] = static_cast<std::uint8_t>(detail ? x * 3 + n : 230);
                row[x * 3 + 1] = static_cast<std::uint8_t>(detail ? y : 228);
                row[x * 3 + 2] = static_cast<std::uint8_t>(detail ? n * 5 : 225);
            }
        }
        WriteBitmapFile(FrameFilePath(folder, n), layout, {}, pixels);
    }
}

// Frames a second after the first: the first is written before the clock starts.
double encode(VideoFile& video, const std::wstring& folder, int count, SIZE output) {
    AppState state;
    state.TempDir = folder;
    state.FrameCount = count;
    HeadlessEncoderHost host;
    TimedVideoFile timed(video);
    {
        DialogAnswer answer(L"Full Frames");
        EncodeFramesToAvi(folder + L"\\capture.avi", 18, state, timed, host, output);
    }
    DeleteFileW((folder + L"\\capture.avi").c_str());
    return (count - 1) / timed.seconds();
}

}  // namespace
}  // namespace snapmoth

int wmain(int argc, wchar_t** argv) {
    using namespace snapmoth;
    const int frames = argc > 1 ? _wtoi(argv[1]) : 120;
    const int width = argc > 3 ? _wtoi(argv[2]) : 1920;
    const int height = argc > 3 ? _wtoi(argv[3]) : 1080;
    const SIZE output{width - 4, height - 4};
    wchar_t temp[MAX_PATH + 1];
    const std::wstring folder = std::wstring(temp, GetTempPathW(MAX_PATH + 1, temp)) + L"snapmoth-encoder-bench";
    std::filesystem::create_directories(folder);

    AVIFileInit();
    double own = 0, platform = 0;
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        // Interleaved, so that a slow moment of the machine falls on both alike.
        prepareFrames(folder, frames, width, height);
        PlatformVideoFile platformFile;
        const double p = encode(platformFile, folder, frames, output);
        prepareFrames(folder, frames, width, height);
        OpenDmlVideoFile ownFile;
        const double o = encode(ownFile, folder, frames, output);
        std::printf("round %d: platform library %.1f frames/s, own writer %.1f frames/s\n", round + 1, p, o);
        platform = std::max(platform, p);
        own = std::max(own, o);
    }
    AVIFileExit();
    std::filesystem::remove_all(folder);
    std::printf("%d frames of %dx%d -> %ldx%ld, best of %d rounds\n", frames, width, height, output.cx, output.cy,
                kRounds);
    std::printf("own writer / platform library: %.2f (%.1f vs %.1f frames/s)\n", own / platform, own, platform);
    return 0;
}
