// What each step of a recording costs under Wine, measured on the program's own code:
//   recording_steps.exe grab FRAMES     grabs the screen and saves each grab as frame file N in TEMP,
//                                       without a cadence, first as the picture grab and saver do
//                                       (grab, write), then as the frame recorder does (read: the
//                                       screen into its section; file: the frame file), printing
//                                       the milliseconds of each step;
//   recording_steps.exe record SECONDS  records the screen with the frame recorder into TEMP for
//                                       that long from its first frame, printing what it recorded;
//   recording_steps.exe floor SECONDS   the least a frame costs on this platform, at the recorder's
//                                       cadence for that long: the screen read in bands into a
//                                       32-bit DIB section, its rows packed into the 24-bit rows
//                                       of a frame file and written as ~floorN.bmp in TEMP, one
//                                       step after the other on one thread, nothing else.
// Lines of "key value" on stdout, for bench/recording_bench.py.
#include "app/app_state.h"
#include "app/handles_win.h"
#include "app/temp_files.h"
#include "app/ui_tasks_win.h"
#include "capture/bmp_file_win.h"
#include "capture/grab_win.h"
#include "record/frame_recorder_win.h"
#include "record/frame_rows.h"
#include "record/frame_surface_win.h"
#include "record/frame_writer_win.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace snapmoth {
namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::wstring FloorFramePath(const std::wstring& dir, int n) { return dir + L"\\~floor" + std::to_wstring(n) + L".bmp"; }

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
    CaptureArea area(false);
    FrameFilePaths paths(dir);
    const std::atomic<bool> never{false};
    std::vector<std::uint8_t> piece;
    std::vector<double> reads, files;
    for (int n = 1; n <= frames; ++n) {
        const Clock::time_point start = Clock::now();
        CaptureSource source;
        if (!area.open(source) || (!surface.fits(source) && !surface.fit(source))) {
            std::printf("error frame %d\n", n);
            return 1;
        }
        FrameSection& section = surface.next();
        if (!surface.grab(source, section, never)) {
            std::printf("error frame %d\n", n);
            return 1;
        }
        const Clock::time_point read = Clock::now();
        if (WriteFrameFile(section, paths.pathOf(n), never, piece) != FrameWrite::Written) {
            std::printf("error frame %d\n", n);
            return 1;
        }
        reads.push_back(msBetween(start, read));
        files.push_back(msBetween(read, Clock::now()));
    }
    report("read", reads);
    report("file", files);
    std::printf("section_sets_made %d\n", surface.setsMade());
    return 0;
}

// The floor: one thread, no clock but a sleep, no checks, no pointer; the recorder's bands, its
// packing loop and write pieces. On a thread other than the main one, as the recorder grabs:
// under Wine the main thread's C heap gives back, and then takes anew from the system, the X
// library's buffer of every band (fresh pages faulted in, a third more CPU a frame). Frames of a
// true-colour screen only (the bench's displays).
int floorOnItsThread(double seconds) {
    constexpr std::size_t kBandBytes = 480 * 1024;
    constexpr std::size_t kPiece = 256 * 1024;
    const std::wstring dir = tempDir();
    const WindowDc screen(GetDesktopWindow(), GetWindowDC(GetDesktopWindow()));
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const BitmapInfo256 info(width, height, 32);
    void* bits = nullptr;
    const UniqueDc memory(CreateCompatibleDC(screen.get()));
    const UniqueBitmap section(CreateDIBSection(screen.get(), info.info(), DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !section || !bits) {
        std::printf("error section\n");
        return 1;
    }
    const ScopedSelect selected(memory.get(), section.get());
    const BmpLayout layout = BmpLayoutFor(width, height, 24);
    const std::vector<std::uint8_t> headers = BmpHeaders(layout);
    const int bandRows = std::max(1, static_cast<int>(kBandBytes / (static_cast<std::size_t>(width) * 4)));
    const int rowsPerPiece = std::max(1, static_cast<int>(kPiece / layout.rowBytes));
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(rowsPerPiece) * layout.rowBytes);

    std::vector<double> reads, converts, writes;
    const Clock::time_point start = Clock::now();
    Clock::time_point due = start;
    for (int n = 1; msBetween(start, Clock::now()) < seconds * 1000; ++n) {
        std::this_thread::sleep_until(due);
        due += std::chrono::milliseconds(42);
        const Clock::time_point begun = Clock::now();
        for (int bottom = height; bottom > 0; bottom -= bandRows) {
            const int top = std::max(0, bottom - bandRows);
            BitBlt(memory.get(), 0, top, width, bottom - top, screen.get(), 0, top, SRCCOPY);
        }
        GdiFlush();
        const Clock::time_point read = Clock::now();
        double converting = 0;
        // A new file (TEMP is emptied before the run): under Wine, CREATE_ALWAYS empties it, which
        // makes ext4 flush it as it closes.
        const UniqueFile file(CreateFileW(FloorFramePath(dir, n).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        bool ok = file && WriteFile(file.get(), headers.data(), static_cast<DWORD>(headers.size()), &written, nullptr);
        for (int row = 0; ok && row < height; row += rowsPerPiece) {
            const Clock::time_point packing = Clock::now();
            const int count = std::min(rowsPerPiece, height - row);
            PackRowsTo24Bits(static_cast<const std::uint8_t*>(bits) + static_cast<std::size_t>(row) * width * 4,
                             static_cast<std::size_t>(width) * 4, piece.data(), layout.rowBytes,
                             static_cast<std::size_t>(width), static_cast<std::size_t>(count));
            converting += msBetween(packing, Clock::now());
            const DWORD size = static_cast<DWORD>(count) * layout.rowBytes;
            ok = WriteFile(file.get(), piece.data(), size, &written, nullptr) && written == size;
        }
        if (!ok) {
            std::printf("error frame %d\n", n);
            return 1;
        }
        reads.push_back(msBetween(begun, read));
        converts.push_back(converting);
        writes.push_back(msBetween(read, Clock::now()) - converting);
    }
    report("floor_read", reads);
    report("floor_convert", converts);
    report("floor_write", writes);
    std::printf("frames %zu\n", reads.size());
    return 0;
}

int floor(double seconds) {
    int result = 1;
    std::thread([&] { result = floorOnItsThread(seconds); }).join();
    return result;
}

// The recorder as the program runs it: its reports come to this thread through the window
// thread's channel, and are taken as the indicator's handler would.
int record(double seconds) {
    if (!ui_task::Open()) {
        std::printf("error channel\n");
        return 1;
    }
    // The end comes from a timer set at the first frame, so that this thread wakes only for the
    // reports, as the program's window thread does.
    const UniqueHandle end(CreateWaitableTimerW(nullptr, TRUE, nullptr));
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
        if (!started) {
            LARGE_INTEGER due;
            due.QuadPart = -static_cast<LONGLONG>(seconds * 10'000'000);  // 100 ns units, from now
            SetWaitableTimer(end.get(), &due, 0, nullptr, nullptr, FALSE);
        }
        started = true;
    };
    if (!end || !recorder.start(tempDir(), false, onReport, 0)) {
        std::printf("error start\n");
        return 1;
    }
    while (!failed) {
        const HANDLE waits[] = {end.get()};
        if (MsgWaitForMultipleObjects(1, waits, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    const RecordedFrames recorded = recorder.stop();
    ui_task::Close();
    std::printf("frames %d\nlast_shown %d\nframes_per_second %.3f\nsection_sets_made %d\nend %d\n", recorded.lastFrame,
                shown, recorded.framesPerSecond(), recorded.sectionSetsMade, static_cast<int>(recorded.end));
    return failed ? 1 : 0;
}

}  // namespace
}  // namespace snapmoth

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: recording_steps.exe grab FRAMES | record SECONDS | floor SECONDS\n");
        return 2;
    }
    OleInitialize(nullptr);
    const std::wstring mode = argv[1];
    const int frames = _wtoi(argv[2]);
    const int result = mode == L"grab"    ? snapmoth::grab(frames)
                       : mode == L"floor" ? snapmoth::floor(_wtof(argv[2]))
                                          : snapmoth::record(_wtof(argv[2]));
    OleUninitialize();
    return result;
}
