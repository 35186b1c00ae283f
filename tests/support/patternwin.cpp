// patternwin.exe [TITLE [X Y W H]]: a plain top-level window with a fixed picture, for grab tests to
// compare pixels against, and a Wine window to focus so that hotkeys sent by tests reach Wine.
// Every key press it receives is appended to "<its own path>.log" as "<title> keydown <vk>".
//
// The picture, in client coordinates of a client area W x H (harness.py computes the same):
//   rows y <  H - S, with S = max(16, H / 4): eight vertical bars, bar i covering
//       i*W/8 <= x < (i+1)*W/8, coloured kBars[i];
//   rows y >= H - S: a checker of 16-pixel squares, white where (x/16 + (y-(H-S))/16) is even.
#include "utf8.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

constexpr COLORREF kBars[8] = {
    RGB(0, 0, 0),   RGB(0, 0, 255),   RGB(0, 255, 0),   RGB(0, 255, 255),
    RGB(255, 0, 0), RGB(255, 0, 255), RGB(255, 255, 0), RGB(255, 255, 255),
};
constexpr int kSquare = 16;

std::wstring g_title = L"Pattern";
std::wstring g_logPath;

void logKey(WPARAM vk) {
    const std::string line = toUtf8(g_title) + " keydown " + std::to_string(vk) + "\n";
    HANDLE log = CreateFileW(g_logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(log);
}

void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    const RECT r{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    const int w = client.right;
    const int h = client.bottom;
    const int strip = h / 4 > kSquare ? h / 4 : kSquare;
    const int barsBottom = h - strip;
    for (int i = 0; i < 8; ++i) fill(dc, i * w / 8, 0, (i + 1) * w / 8, barsBottom, kBars[i]);
    for (int y = barsBottom, row = 0; y < h; y += kSquare, ++row) {
        for (int x = 0, col = 0; x < w; x += kSquare, ++col) {
            fill(dc, x, y, x + kSquare, y + kSquare, (row + col) % 2 == 0 ? RGB(255, 255, 255) : RGB(0, 0, 0));
        }
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the paint covers every pixel
    case WM_SIZE:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) SetFocus(window);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        logKey(wParam);
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc > 1) g_title = argv[1];
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
    if (argc > 5) {
        x = std::wcstol(argv[2], nullptr, 10);
        y = std::wcstol(argv[3], nullptr, 10);
        w = std::wcstol(argv[4], nullptr, 10);
        h = std::wcstol(argv[5], nullptr, 10);
    }
    LocalFree(argv);

    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    g_logPath = std::wstring(path) + L".log";

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"SnapmothPattern";
    RegisterClassExW(&wc);

    HWND window = CreateWindowExW(0, wc.lpszClassName, g_title.c_str(), WS_OVERLAPPEDWINDOW, x, y, w, h, nullptr,
                                  nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    SetForegroundWindow(window);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
