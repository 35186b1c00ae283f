// The frame recorder on the test display: frame files byte for byte those of the picture grab and
// saver (with the pointer hidden), the pointer drawn where it is, numbering and cadence, its
// reports, stopping, a frame that cannot be written, a disk without room, and the foreground
// window changing size or going empty between ticks.
//
// SNAPMOTH_EXPECT_FRAME_BITS, when set, names the frame files' depth the run is meant for (the
// 256-colour run sets 8), so that a run on the wrong display fails instead of proving nothing.
#include "record/frame_recorder_win.h"

#include "app/handles_win.h"
#include "app/temp_files.h"
#include "capture/bmp_file_win.h"
#include "capture/grab_win.h"

#include "scratch_folder.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

// Many colours, most of them outside a 256-colour display's static entries, so that an 8-bit
// frame shows how every colour was mapped, not only the pure ones.
COLORREF colourOf(int x, int y) {
    const int i = x / 8 + 37 * (y / 8);
    return RGB((i * 53) & 0xff, (i * 97 + 40) & 0xff, (i * 29 + 200) & 0xff);
}

LRESULT CALLBACK paintedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client{};
        GetClientRect(window, &client);
        for (int y = 0; y < client.bottom; y += 8) {
            for (int x = 0; x < client.right; x += 8) {
                const RECT r{x, y, x + 8, y + 8};
                const UniqueBrush brush(CreateSolidBrush(colourOf(x, y)));
                FillRect(dc, &r, brush.get());
            }
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

const wchar_t* paintedClass() {
    static const wchar_t* const name = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = paintedWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SnapmothRecorderTest";
        RegisterClassExW(&wc);
        return wc.lpszClassName;
    }();
    return name;
}

void pumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A shown, painted, topmost window; the foreground one when asked (under Wine, destroying an
// active window waits for the display, so only the tests about the foreground window activate).
UniqueWindow showPainted(DWORD style, int x, int y, int width, int height, bool foreground) {
    UniqueWindow window(CreateWindowExW(WS_EX_TOPMOST, paintedClass(), L"Recorded", style, x, y, width, height,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    if (!window) return window;
    ShowWindow(window.get(), foreground ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    UpdateWindow(window.get());
    if (foreground) SetForegroundWindow(window.get());
    pumpMessages();
    return window;
}

// The reports the recorder made, in order, as the window thread received them.
class ReportLog {
public:
    struct Report {
        FrameRecorder::Report kind;
        std::int32_t frame;
    };

    FrameRecorder::ReportSink sink() {
        return [this](FrameRecorder::Report kind, std::int32_t frame) { reports.push_back({kind, frame}); };
    }

    // Handles messages, and so the reports, until the condition holds or timeoutMs pass.
    bool waitFor(const std::function<bool()>& done, DWORD timeoutMs = 20000) {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        while (!done()) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
            pumpMessages();
        }
        return true;
    }

    std::int32_t lastFrameReported() const {
        for (auto r = reports.rbegin(); r != reports.rend(); ++r)
            if (r->kind == FrameRecorder::kFrameWritten) return r->frame;
        return 0;
    }
    std::vector<Report> ends() const {
        std::vector<Report> found;
        for (const Report& r : reports)
            if (r.kind != FrameRecorder::kFrameWritten) found.push_back(r);
        return found;
    }

    std::vector<Report> reports;
};

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The frame numbers of the files in the folder, ascending.
std::vector<int> frameFiles(const ScratchFolder& folder) {
    std::vector<int> numbers;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::wstring name = entry.path().filename().wstring();
        if (name.starts_with(L"~screen") && name.ends_with(L".bmp") && name.size() > 11)
            numbers.push_back(std::stoi(name.substr(7, name.size() - 11)));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::vector<int> oneTo(int n) {
    std::vector<int> numbers;
    for (int i = 1; i <= n; ++i) numbers.push_back(i);
    return numbers;
}

// 8 on displays of up to 256 colours, 24 above.
int frameBits() {
    const WindowDc screen(nullptr, GetDC(nullptr));
    return GetDeviceCaps(screen.get(), BITSPIXEL) * GetDeviceCaps(screen.get(), PLANES) <= 8 ? 8 : 24;
}

constexpr std::uint64_t kNoReserve = 0;

class FrameRecorderTest : public testing::Test {
protected:
    void SetUp() override {
        if (const char* expected = std::getenv("SNAPMOTH_EXPECT_FRAME_BITS")) {
            ASSERT_EQ(frameBits(), std::atoi(expected)) << "the run was meant for another display";
        }
    }

    bool start(bool activeWindow, std::uint64_t reserve = kNoReserve) {
        return recorder_.start(folder_.wstring(), activeWindow, reports_.sink(), reserve);
    }
    bool waitForFrame(std::int32_t frame) {
        return reports_.waitFor([&] { return reports_.lastFrameReported() >= frame; });
    }
    bool waitForEnd() {
        return reports_.waitFor([&] { return !reports_.ends().empty(); });
    }
    std::filesystem::path frame(int n) const { return FrameFilePath(folder_.wstring(), n); }

    ScratchFolder folder_{L"snapmoth recorder"};
    ReportLog reports_;
    FrameRecorder recorder_;
};

// The pointer hidden while it lives (the foreground thread's, this one's), so that frames show the
// screen alone.
struct HiddenPointer {
    HiddenPointer() { ShowCursor(FALSE); }
    ~HiddenPointer() { ShowCursor(TRUE); }
    HiddenPointer(const HiddenPointer&) = delete;
    HiddenPointer& operator=(const HiddenPointer&) = delete;
};

// The file the picture grab and saver write of the same capture area.
std::vector<std::uint8_t> savedByThePictureSaver(bool activeWindow, const std::filesystem::path& path) {
    const Picture picture = activeWindow ? PictureOfForegroundWindow() : PictureOfScreen();
    PictureSaver saver;
    if (!picture || !saver.SavePicture(picture.Get(), path.wstring())) return {};
    return readFile(path);
}

TEST_F(FrameRecorderTest, FrameFilesAreByteForByteThoseOfThePictureSaver) {
    const HiddenPointer hidden;
    const UniqueWindow window = showPainted(WS_OVERLAPPEDWINDOW, 90, 70, 301, 203, true);  // odd: padded rows
    ASSERT_TRUE(window);
    ASSERT_EQ(GetForegroundWindow(), window.get());
    const int bits = frameBits();
    const struct {
        const char* what;
        bool activeWindow;
    } cases[] = {{"the entire screen", false}, {"the active window", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> expected = savedByThePictureSaver(c.activeWindow, folder_ / L"saved.bmp");
        ASSERT_GT(expected.size(), 54u);
        ASSERT_EQ(expected[28], bits) << "the saver wrote another depth than the display's";

        reports_.reports.clear();
        ASSERT_TRUE(start(c.activeWindow));
        ASSERT_TRUE(waitForFrame(1));
        const RecordedFrames recorded = recorder_.stop();
        ASSERT_GE(recorded.lastFrame, 1);
        const std::vector<std::uint8_t> written = readFile(frame(1));
        ASSERT_EQ(written.size(), expected.size());
        std::size_t firstDifference = 0;
        while (firstDifference < written.size() && written[firstDifference] == expected[firstDifference])
            ++firstDifference;
        EXPECT_EQ(firstDifference, written.size()) << "the files differ from byte " << firstDifference;
        for (const int n : oneTo(recorded.lastFrame)) std::filesystem::remove(frame(n));
    }
}

TEST_F(FrameRecorderTest, NumbersFramesFromOneWithoutGapsAtTheCadenceAndStopsPromptly) {
    ASSERT_TRUE(start(false));
    ASSERT_TRUE(waitForFrame(48));  // two seconds at the cadence
    const ULONGLONG stopping = GetTickCount64();
    const RecordedFrames recorded = recorder_.stop();
    const ULONGLONG stopMs = GetTickCount64() - stopping;
    EXPECT_FALSE(recorder_.running());
    EXPECT_LT(stopMs, 2000u) << "stop() waited for more than a frame";

    ASSERT_GE(recorded.lastFrame, 48);
    EXPECT_EQ(recorded.end, RecordingEnd::Stopped);
    EXPECT_EQ(recorded.sectionSetsMade, 1) << "the memory bitmaps were made again for an area of the same size";
    // Never faster than the clock (no burst), and not far behind it on a screen this size.
    const double periodMs = 1000.0 / recorded.framesPerSecond();
    EXPECT_GE(periodMs, kFramePeriodMs * 0.98);
    EXPECT_LE(periodMs, kFramePeriodMs * 4.0);

    // Every file complete, none after the last reported, none after stop().
    EXPECT_EQ(frameFiles(folder_), oneTo(recorded.lastFrame));
    const std::uintmax_t size = std::filesystem::file_size(frame(1));
    for (const int n : oneTo(recorded.lastFrame)) EXPECT_EQ(std::filesystem::file_size(frame(n)), size) << n;
    pumpMessages();
    EXPECT_LE(reports_.lastFrameReported(), recorded.lastFrame);
    EXPECT_TRUE(reports_.ends().empty()) << "a stopped recording reported a failure";
    EXPECT_EQ(frameFiles(folder_), oneTo(recorded.lastFrame));

    // The reports came in order, and a stopped recorder starts again from frame 1.
    std::int32_t previous = 0;
    for (const auto& r : reports_.reports) {
        EXPECT_GT(r.frame, previous);
        previous = r.frame;
    }
    for (const int n : oneTo(recorded.lastFrame)) std::filesystem::remove(frame(n));
    ASSERT_TRUE(start(false));
    reports_.reports.clear();
    ASSERT_TRUE(waitForFrame(1));
    EXPECT_GE(recorder_.stop().lastFrame, 1);
    EXPECT_EQ(frameFiles(folder_).front(), 1);
}

TEST_F(FrameRecorderTest, AFrameThatCannotBeWrittenEndsTheRecordingWithTheFramesBeforeIt) {
    for (const int blocked : {5, 1}) {
        SCOPED_TRACE(testing::Message() << "frame " << blocked << " taken by a folder");
        reports_.reports.clear();
        for (const int n : frameFiles(folder_)) std::filesystem::remove_all(frame(n));
        std::filesystem::create_directory(frame(blocked));

        ASSERT_TRUE(start(false));
        ASSERT_TRUE(waitForEnd());
        const auto ends = reports_.ends();
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].kind, FrameRecorder::kStoppedCannotWrite);
        EXPECT_EQ(ends[0].frame, blocked - 1);
        const RecordedFrames recorded = recorder_.stop();
        EXPECT_EQ(recorded.end, RecordingEnd::CannotWrite);
        EXPECT_EQ(recorded.lastFrame, blocked - 1);
        std::vector<int> expected = oneTo(blocked);  // the folder keeps its name
        EXPECT_EQ(frameFiles(folder_), expected);
        EXPECT_TRUE(std::filesystem::is_directory(frame(blocked)));
    }
}

TEST_F(FrameRecorderTest, StopsForAFullDiskBeforeTheReserveIsTouched) {
    ULARGE_INTEGER freeBytes{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(folder_.wstring().c_str(), &freeBytes, nullptr, nullptr));
    // More than the volume holds: not even the first frame fits beside the reserve.
    ASSERT_TRUE(start(false, freeBytes.QuadPart + (1ull << 30)));
    ASSERT_TRUE(waitForEnd());
    const auto ends = reports_.ends();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].kind, FrameRecorder::kStoppedDiskFull);
    EXPECT_EQ(ends[0].frame, 0);
    const RecordedFrames recorded = recorder_.stop();
    EXPECT_EQ(recorded.end, RecordingEnd::DiskFull);
    EXPECT_EQ(recorded.lastFrame, 0);
    EXPECT_TRUE(frameFiles(folder_).empty());
}

// The colour of pixel (x, y), counted from the top left, of a bitmap file of 24 or 8 bits.
COLORREF pixelOf(const std::vector<std::uint8_t>& file, int x, int y) {
    const int width = static_cast<int>(u32(file, 18));
    const int height = static_cast<int>(u32(file, 22));
    const int bits = file[28];
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    const std::uint8_t* row = file.data() + u32(file, 10) + stride * static_cast<std::size_t>(height - 1 - y);
    const std::uint8_t* bgr = bits == 24 ? row + 3 * x : file.data() + 54 + 4 * row[x];
    return RGB(bgr[2], bgr[1], bgr[0]);
}

// The pixels of the client area as a frame file of the whole window holds them, top-down.
std::vector<COLORREF> clientPixelsOf(const std::vector<std::uint8_t>& file, HWND window) {
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < client.bottom; ++y) {
        for (int x = 0; x < client.right; ++x) {
            pixels.push_back(pixelOf(file, origin.x - outer.left + x, origin.y - outer.top + y));
        }
    }
    return pixels;
}

TEST_F(FrameRecorderTest, TheActiveWindowIsFollowedThroughResizesAndEmptyTicks) {
    const HiddenPointer hidden;
    // An empty foreground window first: its ticks take no frame and use no number.
    const UniqueWindow empty = showPainted(WS_POPUP, 10, 10, 0, 0, true);
    ASSERT_TRUE(empty);
    ASSERT_EQ(GetForegroundWindow(), empty.get());
    ASSERT_TRUE(start(true));
    // A report could only be a wrong one: give the recorder a few ticks to make it.
    reports_.waitFor([&] { return !reports_.reports.empty(); }, 300);
    EXPECT_TRUE(reports_.reports.empty()) << "a frame was taken of an empty window";

    const UniqueWindow window = showPainted(WS_POPUP | WS_BORDER, 120, 90, 211, 143, true);
    ASSERT_TRUE(window);
    ASSERT_EQ(GetForegroundWindow(), window.get());
    ASSERT_TRUE(waitForFrame(3));
    const std::int32_t beforeResize = reports_.lastFrameReported();
    SetWindowPos(window.get(), nullptr, 0, 0, 330, 97, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(window.get());
    ASSERT_TRUE(waitForFrame(beforeResize + 3));
    const RecordedFrames recorded = recorder_.stop();
    EXPECT_EQ(recorded.sectionSetsMade, 2) << "memory bitmaps made once for each size";

    const std::vector<std::uint8_t> first = readFile(frame(1));
    ASSERT_GT(first.size(), 54u);
    EXPECT_EQ(u32(first, 18), 211u);
    EXPECT_EQ(u32(first, 22), 143u);
    const std::vector<std::uint8_t> last = readFile(frame(recorded.lastFrame));
    ASSERT_GT(last.size(), 54u);
    EXPECT_EQ(u32(last, 18), 330u);
    EXPECT_EQ(u32(last, 22), 97u);
    // The resized window's content, as the picture saver writes it.
    const std::vector<std::uint8_t> saved = savedByThePictureSaver(true, folder_ / L"saved.bmp");
    EXPECT_EQ(clientPixelsOf(last, window.get()), clientPixelsOf(saved, window.get()));
    EXPECT_EQ(frameFiles(folder_), oneTo(recorded.lastFrame));
}

}  // namespace
}  // namespace snapmoth

namespace snapmoth {
namespace {

constexpr int kCursorSide = 32;
constexpr POINT kHotSpot{5, 9};
constexpr COLORREF kCursorColour = RGB(255, 0, 255);  // a colour of every palette, the 256-colour one too

// A pointer of one colour, a square of kCursorSide with its hot spot at kHotSpot.
UniqueIcon squareCursor() {
    const WindowDc screen(nullptr, GetDC(nullptr));
    const UniqueBitmap colour(CreateCompatibleBitmap(screen.get(), kCursorSide, kCursorSide));
    const std::vector<std::uint8_t> opaque(kCursorSide * kCursorSide / 8, 0);  // the AND mask keeps nothing
    const UniqueBitmap mask(CreateBitmap(kCursorSide, kCursorSide, 1, 1, opaque.data()));
    if (!colour || !mask) return {};
    {
        const UniqueDc dc(CreateCompatibleDC(screen.get()));
        const ScopedSelect selected(dc.get(), colour.get());
        const UniqueBrush brush(CreateSolidBrush(kCursorColour));
        const RECT all{0, 0, kCursorSide, kCursorSide};
        FillRect(dc.get(), &all, brush.get());
    }
    ICONINFO info{FALSE, static_cast<DWORD>(kHotSpot.x), static_cast<DWORD>(kHotSpot.y), mask.get(), colour.get()};
    return UniqueIcon(CreateIconIndirect(&info));
}

LRESULT CALLBACK pointedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == WM_ERASEBKGND || message == WM_PAINT ? paintedWindowProc(window, message, wParam, lParam)
                                                           : DefWindowProcW(window, message, wParam, lParam);
}

// Where the cursor's square lies in a frame whose pixel (0, 0) is the screen's origin.
RECT squareIn(POINT pointer, POINT origin) {
    const int left = pointer.x - kHotSpot.x - origin.x;
    const int top = pointer.y - kHotSpot.y - origin.y;
    return {left, top, left + kCursorSide, top + kCursorSide};
}

// The frame is the saver's file with the cursor's square over it: every pixel of the square the
// cursor's, every other pixel of the band around it the saver's.
void expectPointerAt(const std::vector<std::uint8_t>& frame, const std::vector<std::uint8_t>& saved, RECT square) {
    ASSERT_GT(frame.size(), 54u);
    ASSERT_EQ(frame.size(), saved.size());
    int wrongInside = 0;
    int wrongAround = 0;
    for (int y = square.top - 8; y < square.bottom + 8; ++y) {
        for (int x = square.left - 8; x < square.right + 8; ++x) {
            const POINT at{x, y};
            if (PtInRect(&square, at)) wrongInside += pixelOf(frame, x, y) != kCursorColour;
            else wrongAround += pixelOf(frame, x, y) != pixelOf(saved, x, y);
        }
    }
    EXPECT_EQ(wrongInside, 0) << "pixels of the square not the cursor's";
    EXPECT_EQ(wrongAround, 0) << "pixels around the square not the screen's";
}

TEST_F(FrameRecorderTest, FramesShowThePointerWhereItIsWithItsHotSpotAtThePosition) {
    const UniqueIcon cursor = squareCursor();
    ASSERT_TRUE(cursor);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = pointedWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = cursor.get();  // what the window sets whenever the pointer moves over it
    wc.lpszClassName = L"SnapmothRecorderPointerTest";
    ASSERT_TRUE(RegisterClassExW(&wc));
    POINT before{};
    GetCursorPos(&before);
    {
        const UniqueWindow window(CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Pointed", WS_POPUP, 90, 70, 301,
                                                  203, nullptr, nullptr, wc.hInstance, nullptr));
        ASSERT_TRUE(window);
        ShowWindow(window.get(), SW_SHOWNORMAL);
        UpdateWindow(window.get());
        SetForegroundWindow(window.get());
        pumpMessages();
        ASSERT_EQ(GetForegroundWindow(), window.get());
        RECT outer{};
        GetWindowRect(window.get(), &outer);

        const POINT first{outer.left + 61, outer.top + 47};
        const POINT second{outer.left + 230, outer.top + 140};
        const struct {
            const char* what;
            bool activeWindow;
            POINT origin;
        } cases[] = {{"the entire screen", false, {0, 0}}, {"the active window", true, {outer.left, outer.top}}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<std::uint8_t> saved;
            {
                const HiddenPointer hidden;
                saved = savedByThePictureSaver(c.activeWindow, folder_ / L"saved.bmp");
            }
            SetCursorPos(first.x, first.y);
            SetCursor(cursor.get());
            pumpMessages();
            reports_.reports.clear();
            ASSERT_TRUE(start(c.activeWindow));
            ASSERT_TRUE(waitForFrame(1));
            // Moved across the window while recording: frames taken after the move show it there.
            // The frames grabbed before it and not yet written are at most a few sections' worth.
            SetCursorPos(second.x, second.y);
            const std::int32_t moved = reports_.lastFrameReported();
            ASSERT_TRUE(waitForFrame(moved + 12));
            const RecordedFrames recorded = recorder_.stop();
            expectPointerAt(readFile(frame(1)), saved, squareIn(first, c.origin));
            expectPointerAt(readFile(frame(recorded.lastFrame)), saved, squareIn(second, c.origin));
            for (const int n : oneTo(recorded.lastFrame)) std::filesystem::remove(frame(n));
        }
    }
    SetCursorPos(before.x, before.y);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

}  // namespace
}  // namespace snapmoth
