// What each step of a recording costs under Wine, measured on the program's own code:
//   recording_steps.exe grab FRAMES     grabs the screen and saves each grab as frame file N in TEMP,
//                                       without a cadence, first as the picture grab and saver do
//                                       (grab, write), then as the frame recorder does (read: the
//                                       screen into its section; file: the frame file), printing
//                                       the milliseconds of each step;
//   recording_steps.exe record SECONDS  records the screen with the frame recorder into TEMP for
//                                       that long from its first frame, printing what it recorded;
//   recording_steps.exe encode FRAMES   encodes frame files 1..FRAMES of TEMP to full frames with the
//                                       indicator showing the progress, as in the program, printing
//                                       where the time of one frame goes.
// Lines of "key value" on stdout, for bench/recording_bench.py.
#include "app/app_state.h"
#include "app/temp_files.h"
#include "capture/bmp_file_win.h"
#include "capture/grab_win.h"
#include "compression_dialog_answer.h"
#include "platform_video_file_win.h"
#include "ui/video_indicator_win.h"
#include "video/avi_encoder_win.h"
#include "video/frame_recorder_win.h"
#include "video/frame_surface_win.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::wstring tempDir() {
    wchar_t buffer[MAX_PATH + 1];
    std::wstring dir(buffer, GetTempPathW(MAX_PATH + 1, buffer));
    if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
    return dir;
}

// Mean and median of a list of milliseconds.
void report(const char* name, std::vector<double> ms) {
    if (ms.empty()) return;
    double sum = 0;
    for (double m : ms) sum += m;
    std::sort(ms.begin(), ms.end());
    std::printf("%s_ms_mean %.2f\n%s_ms_median %.2f\n%s_ms_total %.1f\n", name, sum / ms.size(), name,
                ms[ms.size() / 2], name, sum);
}

int grab(int frames) {
    const std::wstring dir = tempDir();
    PictureSaver saver;
    std::vector<double> grabs, writes;
    for (int n = 1; n <= frames; ++n) {
        const Clock::time_point start = Clock::now();
        const Picture picture = PictureOfScreen();
        const Clock::time_point grabbed = Clock::now();
        if (!picture || !saver.SavePicture(picture.Get(), FrameFilePath(dir, n))) {
            std::printf("error frame %d\n", n);
            return 1;
        }
        grabs.push_back(msBetween(start, grabbed));
        writes.push_back(msBetween(grabbed, Clock::now()));
    }
    report("grab", grabs);
    report("write", writes);

    FrameSurface surface;
    FrameFilePaths paths(dir);
    std::vector<double> reads, files;
    for (int n = 1; n <= frames; ++n) {
        const Clock::time_point start = Clock::now();
        CaptureSource source;
        if (!OpenCaptureSource(false, source) || !surface.fit(source) || !surface.grab(source, nullptr)) {
            std::printf("error frame %d\n", n);
            return 1;
        }
        const Clock::time_point read = Clock::now();
        if (surface.write(paths.pathOf(n), nullptr) != FrameWrite::Written) {
            std::printf("error frame %d\n", n);
            return 1;
        }
        reads.push_back(msBetween(start, read));
        files.push_back(msBetween(read, Clock::now()));
    }
    report("read", reads);
    report("file", files);
    std::printf("sections_made %d\n", surface.made());
    return 0;
}

// The recorder as the program runs it: reports to a window of this thread, which takes them as
// the indicator's handler would.
int record(double seconds) {
    constexpr UINT kReport = WM_APP + 1;
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    FrameRecorder recorder;
    if (!window || !recorder.start(tempDir(), false, window, kReport, 0)) {
        std::printf("error start\n");
        return 1;
    }
    Clock::time_point first{};
    bool started = false;
    bool failed = false;
    std::int32_t shown = 0;
    while (!failed && (!started || msBetween(first, Clock::now()) < seconds * 1000)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == kReport && msg.wParam == FrameRecorder::kFrameWritten) {
                shown = recorder.takeFrameReport();
                if (!started) first = Clock::now();
                started = true;
            } else if (msg.message == kReport) {
                failed = true;
            }
            DispatchMessageW(&msg);
        }
    }
    const RecordedFrames recorded = recorder.stop();
    DestroyWindow(window);
    std::printf("frames %d\nlast_shown %d\nframes_per_second %.3f\nsections_made %d\nend %d\n", recorded.lastFrame,
                shown, recorded.framesPerSecond(), recorded.sectionsMade, static_cast<int>(recorded.end));
    return failed ? 1 : 0;
}

// The indicator as the program's main window drives it during an encoding, with the time of
// every call taken; the steps of the encoder fall between them.
class TimedHost final : public EncoderHost {
public:
    explicit TimedHost(VideoIndicator& indicator) : indicator_(indicator) {}

    void showPreview(const BITMAPINFO* format, const void* bits) override {
        const Clock::time_point start = mark(loadAndDraw);
        indicator_.setPreview(format, bits);
        preview.push_back(msBetween(start, last_ = Clock::now()));
    }
    void showProgress(const std::wstring& text) override {
        const Clock::time_point start = Clock::now();
        indicator_.setLabel(text);
        indicator_.repaint();
        progress.push_back(msBetween(start, last_ = Clock::now()));
    }
    void prepareProgressWindow() override {
        indicator_.prepareForEncoding();
        indicator_.Show();
    }
    // Under Wine without a window manager, hiding a captioned window waits 2 s for one to answer.
    void unloadIndicator() override {
        const Clock::time_point start = Clock::now();
        indicator_.Unload();
        unload = msBetween(start, Clock::now());
    }
    void stopDialogTimer() override {}
    // From the end of the last call to the start of a sample's write: save and reload the scaled
    // frame (sample 0 waits for the dialog instead).
    void beforeWrite(LONG sample) {
        if (sample > 0) mark(saveAndReload);
    }
    void afterWrite(Clock::time_point start) { write.push_back(msBetween(start, last_ = Clock::now())); }

    std::vector<double> loadAndDraw, preview, progress, saveAndReload, write;
    double unload = 0;

private:
    Clock::time_point mark(std::vector<double>& into) {
        const Clock::time_point now = Clock::now();
        if (started_) into.push_back(msBetween(last_, now));
        started_ = true;
        last_ = now;
        return now;
    }

    VideoIndicator& indicator_;
    Clock::time_point last_;
    bool started_ = false;
};

class TimedVideoFile final : public VideoFile {
public:
    explicit TimedVideoFile(TimedHost& host) : host_(host) {}
    HRESULT createFile(const wchar_t* path) override { return inner_.createFile(path); }
    HRESULT createStream(const AVISTREAMINFOW& header) override { return inner_.createStream(header); }
    INT_PTR chooseCompression() override {
        DialogAnswer answer(L"Full Frames");
        return inner_.chooseCompression();
    }
    HRESULT makeCompressedStream() override { return inner_.makeCompressedStream(); }
    HRESULT setFormat(const void* format, LONG size) override { return inner_.setFormat(format, size); }
    HRESULT writeKeyFrame(LONG sample, const void* bits, LONG size) override {
        if (sample == 0) firstWrite = Clock::now();
        host_.beforeWrite(sample);
        const Clock::time_point start = Clock::now();
        const HRESULT result = inner_.writeKeyFrame(sample, bits, size);
        host_.afterWrite(start);
        lastWrite = Clock::now();
        return result;
    }
    HRESULT release() override {
        releaseStart = Clock::now();
        const HRESULT result = inner_.release();
        end = Clock::now();
        return result;
    }

    Clock::time_point firstWrite, lastWrite, releaseStart, end;

private:
    TimedHost& host_;
    PlatformVideoFile inner_;
};

int encode(int frames) {
    AppState state;
    state.TempDir = tempDir();
    state.FrameCount = frames;
    VideoIndicator indicator(state);
    TimedHost host(indicator);
    TimedVideoFile video(host);
    const SIZE output{GetSystemMetrics(SM_CXSCREEN) - 4, GetSystemMetrics(SM_CYSCREEN) - 4};
    AVIFileInit();
    EncodeFramesToAvi(state.TempDir + L"\\capture.avi", 18, state, video, host, output);
    AVIFileExit();
    // The loop alone: from the first sample to the last, the indicator's unloading left out.
    const double loop = msBetween(video.firstWrite, video.lastWrite);
    std::printf("encode_loop_frames_per_second %.2f\n", (frames - 1) / (loop / 1000));
    std::printf("indicator_unload_ms %.1f\nrelease_ms %.1f\n", host.unload, msBetween(video.releaseStart, video.end));
    report("load_and_draw", host.loadAndDraw);
    report("preview", host.preview);
    report("progress", host.progress);
    report("save_and_reload", host.saveAndReload);
    report("sample_write", host.write);
    return 0;
}

}  // namespace
}  // namespace snapmoth

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: recording_steps.exe grab|encode FRAMES | record SECONDS\n");
        return 2;
    }
    OleInitialize(nullptr);
    const std::wstring mode = argv[1];
    const int frames = _wtoi(argv[2]);
    const int result = mode == L"grab"     ? snapmoth::grab(frames)
                       : mode == L"record" ? snapmoth::record(_wtof(argv[2]))
                                           : snapmoth::encode(frames);
    OleUninitialize();
    return result;
}
