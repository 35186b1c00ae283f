#include "ui/recorder_win.h"

#include "app/temp_files.h"
#include "app/toolkit_win.h"
#include "capture/grab_win.h"
#include "ui/lang_text.h"
#include "video/opendml_video_file_win.h"
#include "viewers/association_win.h"

#include <shellapi.h>

#include <utility>

namespace snapmoth {
namespace {

// The output buffer keeps a sunken border of 2 pixels on each side inside the screen's size.
constexpr int kOutputBorder = 2;

}  // namespace

Recorder::Recorder(AppState& state, StoredSettings& settings, HWND owner)
    : state_(state), settings_(settings), owner_(owner), frmVideo(state) {}

void Recorder::start() {
    frameWriteFailed_ = false;
    frmVideo.Show();
    frmVideo.setLabel(L"Start capture...");
    enableTimer(Timer3Id, true);
}

void Recorder::stop() {
    enableTimer(Timer3Id, false);
    frmVideo.Unload();
    // While the finish waits in the compression dialog, the poll keeps running: it must not
    // start a recording over the frames being encoded.
    finishing_ = true;
    if (std::exchange(frameWriteFailed_, false)) {
        // Told here, once, rather than in the frame timer: the recording has really ended now, and
        // the finish that follows still encodes and opens what was recorded.
        toolkit::MsgBox(LangText(kRecordingStoppedText, state_) + state_.TempDir, MB_OK | MB_ICONEXCLAMATION);
    }
    FinishRecording(state_, *this);
    finishing_ = false;
}

bool Recorder::handleMessage(UINT message, WPARAM wParam) {
    if (message != WM_TIMER) return false;
    if (wParam == Timer3Id) {
        Timer3_Timer();
        return true;
    }
    if (wParam == Timer4Id) {
        Timer4_Timer();
        return true;
    }
    return false;
}

void Recorder::Timer3_Timer() {
    const Picture frame = state_.ActiveWindowMode ? PictureOfForegroundWindow() : PictureOfScreen();
    if (!frame) return;  // no window to grab at this tick
    ++state_.FrameCount;
    if (!saver_.SavePicture(frame.Get(), FrameFilePath(state_.TempDir, state_.FrameCount))) {
        // The disk is full or the name is taken: the recording ends with the frames that were
        // written, and the next poll encodes them as if Stop had been pressed. No message box
        // here: its loop would run that poll, and the finish, underneath it.
        --state_.FrameCount;
        enableTimer(Timer3Id, false);
        frameWriteFailed_ = true;
        state_.StopRequested = true;
        return;
    }
    frmVideo.setLabel(L"Capture " + std::to_wstring(state_.FrameCount) + L" picture");
}

void Recorder::Timer4_Timer() {
    if (toolkit::AppActivate(L"Compression")) enableTimer(Timer4Id, false);
}

void Recorder::enableTimer(UINT_PTR timer, bool enabled) {
    if (!enabled) {
        KillTimer(owner_, timer);
        return;
    }
    SetTimer(owner_, timer, timer == Timer3Id ? kFrameIntervalMs : kDialogTimerMs, nullptr);
}

void Recorder::initialiseVideoLibrary() { AVIFileInit(); }

void Recorder::releaseVideoLibrary() { AVIFileExit(); }

void Recorder::sizeOutputBufferToScreen() {
    outputSize_ = {GetSystemMetrics(SM_CXSCREEN) - 2 * kOutputBorder, GetSystemMetrics(SM_CYSCREEN) - 2 * kOutputBorder};
}

bool Recorder::fileExists(const std::wstring& pathOrPattern) { return toolkit::FileExists(pathOrPattern); }

void Recorder::deleteFiles(const std::wstring& pattern) { toolkit::Kill(pattern); }

void Recorder::enableDialogTimer(bool enabled) { enableTimer(Timer4Id, enabled); }

void Recorder::encodeFramesToAvi(const std::wstring& path, int framesPerSecond) {
    OpenDmlVideoFile video;
    EncodeFramesToAvi(path, framesPerSecond, state_, video, *this, outputSize_);
}

std::wstring Recorder::defaultVideoProgram() { return DefaultVideoProgram(state_.TempDir, settings_); }

void Recorder::openInProgram(const std::wstring& program, const std::wstring& file) {
    ShellExecuteW(owner_, L"open", program.c_str(), toolkit::Quoted(file).c_str(), L"", SW_SHOWNORMAL);
}

void Recorder::showPreview(const BITMAPINFO* format, const void* bits) { frmVideo.setPreview(format, bits); }

void Recorder::showProgress(const std::wstring& text) {
    frmVideo.setLabel(text);
    frmVideo.repaint();
}

void Recorder::prepareProgressWindow() {
    frmVideo.prepareForEncoding();
    frmVideo.Show();
}

void Recorder::stopDialogTimer() { enableTimer(Timer4Id, false); }

}  // namespace snapmoth
