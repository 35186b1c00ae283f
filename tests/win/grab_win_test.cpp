// The grab on real windows of known content: which rectangle lands in the picture, who owns its
// bitmap and palette, window titles, and the bitmap file the saver writes from a grab.
#include "capture/grab_win.h"

#include "app/handles_win.h"
#include "capture/bmp_file_win.h"

#include "scratch_folder.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

using Rgb = std::uint32_t;  // 0xRRGGBB

// Pure colours, which a 256-colour display's static palette holds exactly.
constexpr Rgb kColours[8] = {0x000000, 0x0000ff, 0x00ff00, 0x00ffff, 0xff0000, 0xff00ff, 0xffff00, 0xffffff};
constexpr int kBar = 20;

// The picture the test windows paint, in client coordinates: eight bars of kBar pixels across,
// in one order above y 60 and in the reverse order below, so that both offsets show.
Rgb patternAt(int x, int y) {
    const int bar = (x / kBar) % 8;
    return kColours[y < 60 ? bar : 7 - bar];
}

COLORREF colorRef(Rgb rgb) { return RGB(rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff); }

void paintPattern(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    for (int y = 0; y < client.bottom; y += 60) {
        for (int x = 0; x < client.right; x += kBar) {
            const RECT r{x, y, x + kBar, y + 60};
            const UniqueBrush brush(CreateSolidBrush(colorRef(patternAt(x, y))));
            FillRect(dc, &r, brush.get());
        }
    }
    EndPaint(window, &ps);
}

// WM_GETTEXTLENGTH answers the length kept in the window's user data when there is one, as a
// window may report more than WM_GETTEXT then gives.
LRESULT CALLBACK testWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paintPattern(window);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETTEXTLENGTH:
        if (const LONG_PTR reported = GetWindowLongPtrW(window, GWLP_USERDATA)) return reported;
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

const wchar_t* testClass() {
    static const wchar_t* const name = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = testWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"SnapmothGrabTest";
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

enum class Activation { Background, Foreground };

// A shown, painted, topmost window of the test class. Under Wine, destroying the active window
// waits two seconds for the display, so only the tests about the foreground window activate one.
UniqueWindow showWindow(DWORD style, int x, int y, int width, int height, Activation activation,
                        const wchar_t* title = L"Grab test") {
    UniqueWindow window(CreateWindowExW(WS_EX_TOPMOST, testClass(), title, style, x, y, width, height, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr));
    if (!window) return window;
    const bool foreground = activation == Activation::Foreground;
    ShowWindow(window.get(), foreground ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    UpdateWindow(window.get());
    if (foreground) SetForegroundWindow(window.get());
    pumpMessages();
    return window;
}

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<Rgb> rgb;  // rows top-down
    Rgb at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

HBITMAP bitmapOf(const Picture& picture) {
    Microsoft::WRL::ComPtr<IPicture> bitmapPicture;
    OLE_HANDLE handle = 0;
    if (picture && SUCCEEDED(picture.Get()->QueryInterface(IID_PPV_ARGS(&bitmapPicture)))) bitmapPicture->get_Handle(&handle);
    return reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
}

HPALETTE paletteOf(const Picture& picture) {
    Microsoft::WRL::ComPtr<IPicture> bitmapPicture;
    OLE_HANDLE handle = 0;
    if (picture && SUCCEEDED(picture.Get()->QueryInterface(IID_PPV_ARGS(&bitmapPicture)))) bitmapPicture->get_hPal(&handle);
    return reinterpret_cast<HPALETTE>(static_cast<UINT_PTR>(handle));
}

Pixels pixelsOf(HBITMAP bitmap) {
    BITMAP described{};
    if (!GetObjectW(bitmap, sizeof described, &described)) return {};
    Pixels pixels{described.bmWidth, described.bmHeight, {}};
    pixels.rgb.resize(static_cast<std::size_t>(pixels.width) * pixels.height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pixels.width;
    info.bmiHeader.biHeight = -pixels.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const UniqueDc dc(CreateCompatibleDC(nullptr));
    GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(pixels.height), pixels.rgb.data(), &info, DIB_RGB_COLORS);
    for (Rgb& p : pixels.rgb) p &= 0xffffff;
    return pixels;
}

// The first pixel that differs from the pattern seen from (originX, originY), as a failure text.
testing::AssertionResult showsPattern(const Pixels& pixels, int originX, int originY) {
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const Rgb expected = patternAt(originX + x, originY + y);
            if (pixels.at(x, y) != expected) {
                return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                                   << pixels.at(x, y) << ", the pattern has " << expected;
            }
        }
    }
    return testing::AssertionSuccess();
}

bool isPaletteDisplay() {
    const WindowDc screen(nullptr, GetDC(nullptr));
    return (GetDeviceCaps(screen.get(), RASTERCAPS) & RC_PALETTE) && GetDeviceCaps(screen.get(), SIZEPALETTE) == 256;
}

POINT clientOffset(HWND window) {
    RECT outer{};
    GetWindowRect(window, &outer);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return {origin.x - outer.left, origin.y - outer.top};
}

constexpr int kClientWidth = 160;
constexpr int kClientHeight = 120;

// A window with a frame around a client area of kClientWidth x kClientHeight. (A bordered popup
// is enough to tell the two contexts apart, and Wine destroys it without the wait of a window
// with a caption.)
UniqueWindow showFramedWindow(DWORD style, Activation activation) {
    RECT r{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&r, style, FALSE, WS_EX_TOPMOST);
    return showWindow(style, 200, 150, r.right - r.left, r.bottom - r.top, activation);
}

TEST(GrabTest, PictureOfWindowAreaCopiesTheRectangleIntoABitmapOfItsSize) {
    const UniqueWindow window = showFramedWindow(WS_POPUP | WS_BORDER, Activation::Background);
    ASSERT_TRUE(window);
    RECT client{};
    GetClientRect(window.get(), &client);
    ASSERT_EQ(client.right, kClientWidth);
    ASSERT_EQ(client.bottom, kClientHeight);
    const POINT offset = clientOffset(window.get());
    ASSERT_TRUE(offset.x > 0 && offset.y > 0) << "the window has no frame to tell the two contexts apart";

    const struct {
        const char* what;
        bool clientOnly;
        int left, top, width, height;
        POINT patternOrigin;  // where the picture's top-left pixel lies in the pattern
    } cases[] = {
        {"the client area through the client context", true, 0, 0, kClientWidth, kClientHeight, {0, 0}},
        {"a part of the client area", true, 30, 50, 70, 40, {30, 50}},
        {"the client area through the whole window's context", false, offset.x, offset.y, kClientWidth,
         kClientHeight, {0, 0}},
        {"a part through the whole window's context", false, offset.x + 45, offset.y + 61, 33, 17, {45, 61}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture picture = PictureOfWindowArea(window.get(), c.clientOnly, c.left, c.top, c.width, c.height);
        ASSERT_TRUE(picture);
        const Pixels pixels = pixelsOf(bitmapOf(picture));
        EXPECT_EQ(pixels.width, c.width);
        EXPECT_EQ(pixels.height, c.height);
        EXPECT_TRUE(showsPattern(pixels, c.patternOrigin.x, c.patternOrigin.y));
    }
}

TEST(GrabTest, PictureCarriesTheSystemPaletteOnlyOnA256ColourDisplay) {
    const UniqueWindow window = showWindow(WS_POPUP, 100, 100, kClientWidth, kClientHeight, Activation::Background);
    ASSERT_TRUE(window);
    const Picture picture = PictureOfWindowArea(window.get(), false, 0, 0, kClientWidth, kClientHeight);
    ASSERT_TRUE(picture);
    const HPALETTE palette = paletteOf(picture);
    if (!isPaletteDisplay()) {
        EXPECT_EQ(palette, nullptr) << "a true-colour grab carries a palette";
        return;
    }
    ASSERT_NE(palette, nullptr);
    WORD entries = 0;
    ASSERT_EQ(GetObjectW(palette, sizeof entries, &entries), static_cast<int>(sizeof entries));
    ASSERT_EQ(entries, 256);
    PALETTEENTRY got[256]{};
    PALETTEENTRY system[256]{};
    ASSERT_EQ(GetPaletteEntries(palette, 0, 256, got), 256u);
    {
        const WindowDc screen(nullptr, GetDC(nullptr));
        ASSERT_EQ(GetSystemPaletteEntries(screen.get(), 0, 256, system), 256u);
    }
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(got[i].peRed, system[i].peRed);
        EXPECT_EQ(got[i].peGreen, system[i].peGreen);
        EXPECT_EQ(got[i].peBlue, system[i].peBlue);
    }
    EXPECT_TRUE(showsPattern(pixelsOf(bitmapOf(picture)), 0, 0));
}

TEST(GrabTest, ReleasingThePictureDeletesItsBitmapAndPalette) {
    const WindowDc screen(nullptr, GetDC(nullptr));
    const HBITMAP bitmap = CreateCompatibleBitmap(screen.get(), 8, 8);
    struct {
        WORD version = 0x300;
        WORD entries = 2;
        PALETTEENTRY colours[2] = {{255, 0, 0, 0}, {0, 0, 255, 0}};
    } logical;
    const HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&logical));
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(palette, nullptr);
    {
        const Picture picture = PictureFromBitmap(UniqueBitmap(bitmap), UniquePalette(palette));
        ASSERT_TRUE(picture);
        EXPECT_EQ(bitmapOf(picture), bitmap);
        EXPECT_EQ(paletteOf(picture), palette);
        EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP)) << "deleted while the picture holds it";
    }
    EXPECT_EQ(GetObjectType(bitmap), 0u) << "the bitmap outlived its picture";
    EXPECT_EQ(GetObjectType(palette), 0u) << "the palette outlived its picture";
}

TEST(GrabTest, PictureOfScreenIsThePrimaryDisplayFromItsCorner) {
    const UniqueWindow window = showWindow(WS_POPUP, 300, 200, kClientWidth, kClientHeight, Activation::Background);
    ASSERT_TRUE(window);
    const Picture picture = PictureOfScreen();
    ASSERT_TRUE(picture);
    const Pixels screen = pixelsOf(bitmapOf(picture));
    ASSERT_EQ(screen.width, GetSystemMetrics(SM_CXSCREEN));
    ASSERT_EQ(screen.height, GetSystemMetrics(SM_CYSCREEN));
    Pixels part{kClientWidth, kClientHeight, {}};
    for (int y = 0; y < kClientHeight; ++y) {
        for (int x = 0; x < kClientWidth; ++x) part.rgb.push_back(screen.at(300 + x, 200 + y));
    }
    EXPECT_TRUE(showsPattern(part, 0, 0)) << "the window is not where it shows on screen";
}

TEST(GrabTest, PictureOfForegroundWindowIsTheWholeWindowWithItsFrame) {
    const UniqueWindow window = showFramedWindow(WS_OVERLAPPEDWINDOW, Activation::Foreground);
    ASSERT_TRUE(window);
    ASSERT_EQ(GetForegroundWindow(), window.get());
    RECT outer{};
    GetWindowRect(window.get(), &outer);
    const Picture picture = PictureOfForegroundWindow();
    ASSERT_TRUE(picture);
    const Pixels pixels = pixelsOf(bitmapOf(picture));
    EXPECT_EQ(pixels.width, outer.right - outer.left);
    EXPECT_EQ(pixels.height, outer.bottom - outer.top);
    const POINT offset = clientOffset(window.get());
    Pixels client{kClientWidth, kClientHeight, {}};
    for (int y = 0; y < kClientHeight; ++y) {
        for (int x = 0; x < kClientWidth; ++x) client.rgb.push_back(pixels.at(offset.x + x, offset.y + y));
    }
    EXPECT_TRUE(showsPattern(client, 0, 0));
}

TEST(GrabTest, PictureOfForegroundWindowIsNoneForAnEmptyWindow) {
    // A popup may be sized to nothing; a framed window keeps its frame's smallest size.
    const UniqueWindow window = showWindow(WS_POPUP, 300, 200, 0, 0, Activation::Foreground);
    ASSERT_TRUE(window);
    ASSERT_EQ(GetForegroundWindow(), window.get());
    RECT outer{};
    GetWindowRect(window.get(), &outer);
    ASSERT_TRUE(IsRectEmpty(&outer));
    EXPECT_FALSE(PictureOfForegroundWindow());
}

TEST(GrabTest, WindowTitleHasTheReportedLength) {
    const struct {
        const char* what;
        const wchar_t* text;
        LONG_PTR reportedLength;  // 0: the true length
        std::wstring expected;
    } cases[] = {
        {"a title", L"Grab test", 0, L"Grab test"},
        {"a title outside ASCII", L"Caf\u00e9 \u0434\u043e\u043c", 0, L"Caf\u00e9 \u0434\u043e\u043c"},
        {"no title", L"", 0, L""},
        {"a length reported larger than the text", L"abc", 10, std::wstring(L"abc\0\0\0\0\0\0\0", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UniqueWindow window = showWindow(WS_POPUP, 0, 0, 10, 10, Activation::Background, c.text);
        ASSERT_TRUE(window);
        SetWindowLongPtrW(window.get(), GWLP_USERDATA, c.reportedLength);
        EXPECT_EQ(WindowTitle(window.get()), c.expected);
    }
}

struct BmpFile {
    std::vector<std::uint8_t> bytes;
    std::uint32_t u32(std::size_t at) const {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); }
};

std::optional<BmpFile> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return BmpFile{{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
}

// The pixels of a bottom-up BI_RGB file of 24 bits, or of 8 bits with a 256-entry colour table.
Pixels decode(const BmpFile& file) {
    const int width = static_cast<int>(file.u32(18));
    const int height = static_cast<int>(file.u32(22));
    const int bits = file.u16(28);
    const std::size_t offset = file.u32(10);
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    Pixels pixels{width, height, {}};
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = file.bytes.data() + offset + stride * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* bgr = bits == 24 ? row + 3 * x : file.bytes.data() + 54 + 4 * row[x];
            pixels.rgb.push_back(static_cast<Rgb>(bgr[2]) << 16 | bgr[1] << 8 | bgr[0]);
        }
    }
    return pixels;
}

class PictureSaverTest : public testing::Test {
protected:
    void SetUp() override {
        window_ = showWindow(WS_POPUP, 100, 100, kWidth, kHeight, Activation::Background);
        ASSERT_TRUE(window_);
    }

    Picture grab() const { return PictureOfWindowArea(window_.get(), false, 0, 0, kWidth, kHeight); }

    static constexpr int kWidth = 157;  // odd: 24-bit rows carry padding
    static constexpr int kHeight = 93;
    ScratchFolder folder_{L"snapmoth-save"};
    UniqueWindow window_;
    PictureSaver saver_;
};

TEST_F(PictureSaverTest, WritesABitmapFileOfTheGrabbedPixels) {
    const std::filesystem::path path = folder_ / L"~screen.BMP";
    {
        std::ofstream longer(path, std::ios::binary);
        longer << std::string(200000, 'x');  // replaced, not overwritten in place
    }
    ASSERT_TRUE(saver_.SavePicture(grab().Get(), path.wstring()));
    const auto file = readFile(path);
    ASSERT_TRUE(file);
    ASSERT_GE(file->bytes.size(), 54u);
    EXPECT_EQ(file->bytes[0], 'B');
    EXPECT_EQ(file->bytes[1], 'M');
    EXPECT_EQ(file->u32(2), file->bytes.size()) << "bfSize";
    EXPECT_EQ(file->u32(14), 40u) << "biSize";
    EXPECT_EQ(file->u32(18), static_cast<std::uint32_t>(kWidth));
    EXPECT_EQ(file->u32(22), static_cast<std::uint32_t>(kHeight)) << "rows bottom-up";
    EXPECT_EQ(file->u32(30), static_cast<std::uint32_t>(BI_RGB));
    if (isPaletteDisplay()) {
        EXPECT_EQ(file->u16(28), 8);
        EXPECT_EQ(file->u32(10), 1078u) << "bfOffBits: the headers and 256 colours";
        EXPECT_EQ(file->u32(46), 256u) << "biClrUsed";
    } else {
        EXPECT_EQ(file->u16(28), 24);
        EXPECT_EQ(file->u32(10), 54u) << "bfOffBits: the headers, no colour table";
    }
    const std::size_t stride = (static_cast<std::size_t>(kWidth) * file->u16(28) + 31) / 32 * 4;
    ASSERT_EQ(file->bytes.size(), file->u32(10) + stride * kHeight);
    EXPECT_TRUE(showsPattern(decode(*file), 0, 0));
}

TEST_F(PictureSaverTest, FailsWithoutAPictureOrWhenTheFileIsHeld) {
    const std::filesystem::path none = folder_ / L"none.BMP";
    EXPECT_FALSE(saver_.SavePicture(nullptr, none.wstring()));
    EXPECT_FALSE(std::filesystem::exists(none));

    const std::filesystem::path held = folder_ / L"held.BMP";
    const UniqueFile holder(CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(holder.get(), "old", 3, &written, nullptr));
    EXPECT_FALSE(saver_.SavePicture(grab().Get(), held.wstring()));
    EXPECT_EQ(GetFileSize(holder.get(), nullptr), 3u) << "the held file was touched";
}

}  // namespace
}  // namespace snapmoth
