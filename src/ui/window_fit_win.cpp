#include "ui/window_fit_win.h"

#include "ui/dpi_win.h"
#include "ui/twips.h"
#include "ui/window_fit.h"

namespace snapmoth {
namespace {

RECT workAreaOf(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

PixelRect pixelRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

FormSize FitForm(const FormLayout& layout, DWORD style, DWORD exStyle, UINT dpi, HMONITOR monitor) {
    const SIZE frame = FrameSize(style, exStyle, dpi);
    const RECT work = workAreaOf(monitor);
    const UINT layoutDpi = FittingDpi({layout.clientWidth, layout.clientHeight}, {frame.cx, frame.cy},
                                      {work.right - work.left, work.bottom - work.top}, dpi);
    return {layoutDpi,
            {TwipsToPixels(layout.clientWidth, layoutDpi) + frame.cx,
             TwipsToPixels(layout.clientHeight, layoutDpi) + frame.cy}};
}

HMONITOR PrimaryMonitor() { return MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY); }

void KeepInsideWorkArea(HWND window) {
    if (!window || IsIconic(window)) return;
    RECT outer{};
    if (!GetWindowRect(window, &outer)) return;
    const PixelRect placed = PlaceInside(pixelRect(outer), pixelRect(workAreaOf(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST))));
    if (placed.left == outer.left && placed.top == outer.top) return;
    SetWindowPos(window, nullptr, placed.left, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace snapmoth
