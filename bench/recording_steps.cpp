// What each step of a recording costs under Wine, measured on the program's own code:
//   recording_steps.exe grab FRAMES     grabs the screen and saves each grab as frame file N in TEMP,
//                                       without a cadence, first as the picture grab and saver do
//                                       (grab, write), then as the frame recorder does (read: the
//                                       screen into its section; file: the frame file), printing
//                                       the milliseconds of each step;
//   recording_steps.exe record SECONDS  records the screen with the frame recorder into TEMP for
//                                       that long from its first frame, printing what it recorded.
// Lines of "key value" on stdout, for bench/recording_bench.py.
#include "app/app_state.h"
#include "app/temp_files.h"
#include "app/ui_tasks_win.h"
#include "capture/bmp_file_win.h"
#include "capture/grab_win.h"
#include "record/frame_recorder_win.h"
#include "record/frame_surface_win.h"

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

// The recorder as the program runs it: its reports come to this thread through the window
// thread's channel, and are taken as the indicator's handler would.
int record(double seconds) {
    if (!ui_task::Open()) {
        std::printf("error channel\n");
        return 1;
    }
    Clock::time_point first{};
    bool started = false;
    bool failed = false;
    std::int32_t shown = 0;
    FrameRecorder recorder;
    const auto onReport = [&](FrameRecorder::Report report, std::int32_t frame) {
        if (report != FrameRecorder::kFrameWritten) {
            failed = true;
            return;
        }
        shown = frame;
        if (!started) first = Clock::now();
        started = true;
    };
    if (!recorder.start(tempDir(), false, onReport, 0)) {
        std::printf("error start\n");
        return 1;
    }
    while (!failed && (!started || msBetween(first, Clock::now()) < seconds * 1000)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    const RecordedFrames recorded = recorder.stop();
    ui_task::Close();
    std::printf("frames %d\nlast_shown %d\nframes_per_second %.3f\nsections_made %d\nend %d\n", recorded.lastFrame,
                shown, recorded.framesPerSecond(), recorded.sectionsMade, static_cast<int>(recorded.end));
    return failed ? 1 : 0;
}

}  // namespace
}  // namespace snapmoth

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: recording_steps.exe grab FRAMES | record SECONDS\n");
        return 2;
    }
    OleInitialize(nullptr);
    const std::wstring mode = argv[1];
    const int frames = _wtoi(argv[2]);
    const int result = mode == L"grab" ? snapmoth::grab(frames) : snapmoth::record(_wtof(argv[2]));
    OleUninitialize();
    return result;
}
