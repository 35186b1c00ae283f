// frmVideo, the recording indicator: a small topmost window that counts the frames and offers
// Stop, and during the encoding shows the progress with a preview of the frame being encoded.
// "Loaded" means the window exists; it may exist without showing.
#pragma once

#include "app/app_state.h"
#include "ui/base_window_win.h"
#include "ui/layout_builder_win.h"
#include "ui/layouts.h"

#include <windows.h>

#include <string_view>

namespace snapmoth {

class VideoIndicator : public BaseWindow<VideoIndicator> {
public:
    VideoIndicator(const AppState& state, RecordingState& recording);

    bool isLoaded() const { return hwnd() != nullptr; }
    void Load();    // creates the window, not shown yet
    void Unload();  // destroys it
    void Show();    // modeless; loads first if needed
    // Out of sight, it stays loaded and shown but draws nothing and takes no click (an empty
    // window region): nothing waits, where hiding a captioned window waits for the window
    // manager, and without one takes Wine seconds.
    void setOutOfSight(bool outOfSight);

    // Label1; loads the indicator (without showing it) when it is not loaded.
    void setLabel(std::wstring_view text);
    // The size Image1 shows a picture at.
    SIZE previewSize();
    // Image1 shows the frame stretched to its size.
    void setPreview(const BITMAPINFO* format, const void* bits);
    // The encoding look: taller, so Image1 shows below the label, and without the Stop button.
    void prepareForEncoding();
    // Paints now: the encoding loop dispatches no messages.
    void repaint();

    void MakeTopMost(HWND window);

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void Form_Load();
    void Form_Activate();
    void cmdStop_Click();

    const AppState& state_;
    RecordingState& recording_;
    ControlSet<VideoControl> controls_;
};

}  // namespace snapmoth
