// What each step of a recording costs under Wine, measured on the program's own code:
//   recording_steps.exe grab FRAMES     grabs the screen and saves each grab as frame file N in TEMP
//                                       (as the frame timer does, without its cadence), printing the
//                                       milliseconds of the grab and of the frame write.
// Lines of "key value" on stdout, for bench/recording_bench.py.
#include "app/app_state.h"
#include "app/temp_files.h"
#include "capture/bmp_file_win.h"
#include "capture/grab_win.h"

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
    return 0;
}

}  // namespace
}  // namespace snapmoth

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 || std::wstring(argv[1]) != L"grab") {
        std::fprintf(stderr, "usage: recording_steps.exe grab FRAMES\n");
        return 2;
    }
    OleInitialize(nullptr);
    const int result = snapmoth::grab(_wtoi(argv[2]));
    OleUninitialize();
    return result;
}
