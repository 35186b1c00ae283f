#include "ui/video_indicator_win.h"

#include "app/handles_win.h"
#include "app/toolkit_win.h"
#include "ui/buffered_paint_win.h"
#include "ui/lang_text.h"
#include "ui/layouts.h"
#include "ui/dpi_win.h"
#include "ui/twips.h"
#include "ui/window_fit_win.h"

namespace snapmoth {
namespace {

// Its own background is never painted over the label and the preview, which paint themselves.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// The indicator has no icon: without this frame the caption would show the system's default one.
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;
// The outer height while encoding: room for Image1 below the status line.
constexpr int kEncodingHeightTwips = 4845;

using V = VideoControl;

}  // namespace

VideoIndicator::VideoIndicator(const AppState& state, RecordingState& recording)
    : state_(state), recording_(recording) {}

void VideoIndicator::Load() {
    if (isLoaded()) return;
    const FormLayoutOf<VideoControl>& layout = frmVideoLayout();
    const FormSize size = FitForm(layout, kStyle, kExStyle, SystemDpi(), PrimaryMonitor());
    createWindow(L"SnapmothVideoIndicator", std::wstring(layout.caption).c_str(), kStyle, kExStyle, CW_USEDEFAULT,
                 CW_USEDEFAULT, size.outer.cx, size.outer.cy, nullptr);
    KeepInsideWorkArea(hwnd());
    controls_ = BuildControls(hwnd(), layout, size.layoutDpi);
    // They change many times a second while encoding: no blank moment between two of them.
    PaintBuffered(controls_[V::Label1]);
    PaintBuffered(controls_[V::Image1]);
    Form_Load();
}

void VideoIndicator::Unload() {
    if (!isLoaded()) return;
    // The window takes its controls with it; then their fonts and pictures can go.
    DestroyWindow(hwnd());
    controls_ = {};
}

void VideoIndicator::Show() {
    Load();
    ShowWindow(hwnd(), SW_SHOW);
}

void VideoIndicator::setOutOfSight(bool outOfSight) {
    if (!isLoaded()) return;
    if (!outOfSight) {
        SetWindowRgn(hwnd(), nullptr, TRUE);
        return;
    }
    UniqueRegion nothing(CreateRectRgn(0, 0, 0, 0));
    // The window owns the region once it is set.
    if (nothing && SetWindowRgn(hwnd(), nothing.get(), TRUE)) nothing.release();
}

void VideoIndicator::Form_Load() {
    MakeTopMost(hwnd());
    // The names screen readers give the picture button and the preview.
    controls_.SetAccessibleName(V::cmdStop, [this] { return LangText(kStopName, state_); });
    controls_.SetAccessibleName(V::Image1, [this] { return LangText(kPreviewName, state_); });
}

void VideoIndicator::MakeTopMost(HWND window) {
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void VideoIndicator::Form_Activate() {
    // The keyboard belongs to the window being recorded, not to the indicator.
    toolkit::AppActivate(recording_.RecordedWindowTitle.c_str());
}

void VideoIndicator::cmdStop_Click() { recording_.StopRequested = true; }

void VideoIndicator::setLabel(std::wstring_view text) {
    Load();
    SetWindowTextW(controls_[V::Label1], std::wstring(text).c_str());
}

SIZE VideoIndicator::previewSize() {
    Load();
    RECT area{};
    GetClientRect(controls_[V::Image1], &area);
    return {area.right, area.bottom};
}

void VideoIndicator::setPreview(const BITMAPINFO* format, const void* bits) {
    Load();
    HWND image = controls_[V::Image1];
    RECT area{};
    GetClientRect(image, &area);
    // A 24-bit DIB like the frames: the stretch stays within one format, which is Wine's fast path.
    BITMAPINFO previewFormat{};
    previewFormat.bmiHeader.biSize = sizeof previewFormat.bmiHeader;
    previewFormat.bmiHeader.biWidth = area.right;
    previewFormat.bmiHeader.biHeight = area.bottom;
    previewFormat.bmiHeader.biPlanes = 1;
    previewFormat.bmiHeader.biBitCount = 24;
    previewFormat.bmiHeader.biCompression = BI_RGB;
    void* previewBits = nullptr;
    UniqueBitmap preview(CreateDIBSection(nullptr, &previewFormat, DIB_RGB_COLORS, &previewBits, nullptr, 0));
    if (!preview) return;
    {
        const UniqueDc dc(CreateCompatibleDC(nullptr));
        const ScopedSelect select(dc.get(), preview.get());
        // Rows and columns dropped, not averaged: averaging a full screen into the thumbnail
        // cost more than the rest of the frame's encoding together.
        SetStretchBltMode(dc.get(), COLORONCOLOR);
        StretchDIBits(dc.get(), 0, 0, area.right, area.bottom, 0, 0, format->bmiHeader.biWidth,
                      std::abs(format->bmiHeader.biHeight), bits, format, DIB_RGB_COLORS, SRCCOPY);
    }
    controls_.SetPicture(V::Image1, std::move(preview));
}

void VideoIndicator::prepareForEncoding() {
    Load();
    RECT frame{};
    GetWindowRect(hwnd(), &frame);
    SetWindowPos(hwnd(), nullptr, 0, 0, frame.right - frame.left, TwipsToPixels(kEncodingHeightTwips, controls_.dpi()),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    KeepInsideWorkArea(hwnd());  // taller now
    ShowWindow(controls_[V::cmdStop], SW_HIDE);
}

void VideoIndicator::repaint() {
    if (!isLoaded()) return;
    for (const V control : {V::Label1, V::Image1})
        RedrawWindow(controls_[control], nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

LRESULT VideoIndicator::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (const std::optional<LRESULT> handled = controls_.HandleMessage(message, wParam, lParam)) return *handled;
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) Form_Activate();
        return 0;
    case WM_COMMAND:
        if (const std::optional<VideoControl> from = controls_.ControlOf(LOWORD(wParam));
            from && HIWORD(wParam) == BN_CLICKED) {
            switch (*from) {
            case V::cmdStop: cmdStop_Click(); break;
            default: break;
            }
        }
        return 0;
    case WM_CLOSE:
        // Closing the indicator does not stop the recording: Stop or the hotkey does.
        Unload();
        return 0;
    default:
        return DefWindowProcW(hwnd(), message, wParam, lParam);
    }
}

}  // namespace snapmoth
