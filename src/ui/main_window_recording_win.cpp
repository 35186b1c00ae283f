// frmMain's part in a recording: the frame timer, the indicator, the compression dialog's timer
// and the services of the finish and of the encoder.
#include "ui/main_window_win.h"

#include "app/temp_files.h"
#include "app/toolkit_win.h"
#include "ui/lang_text.h"
#include "video/opendml_video_file_win.h"
#include "viewers/association_win.h"

#include <shellapi.h>

#include <utility>

namespace snapmoth {

void MainWindow::startRecording() {
    frameWriteFailed_ = false;
    frmVideo.Show();
    frmVideo.setLabel(L"Start capture...");
    enableTimer(Timer3Id, true);
}

void MainWindow::stopRecording() {
    enableTimer(Timer3Id, false);
    frmVideo.Unload();
    // While the finish waits in the compression dialog, the poll keeps running: it must not
    // start a recording over the frames being encoded.
    finishRunning_ = true;
    if (std::exchange(frameWriteFailed_, false)) {
        // Told here, once, rather than in the frame timer: the recording has really ended now, and
        // the finish that follows still encodes and opens what was recorded.
        toolkit::MsgBox(LangText(kRecordingStoppedText, state_) + state_.TempDir,
                        MB_OK | MB_ICONEXCLAMATION);
    }
    FinishRecording(state_, *this);
    finishRunning_ = false;
}

void MainWindow::Timer3_Timer() {
    if (!grabCaptureArea()) return;  // no window to grab at this tick
    ++state_.FrameCount;
    if (!saver_.SavePicture(Picture1.Get(), FrameFilePath(state_.TempDir, state_.FrameCount))) {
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

void MainWindow::Timer4_Timer() {
    if (toolkit::AppActivate(L"Compression")) enableTimer(Timer4Id, false);
}

void MainWindow::initialiseVideoLibrary() { AVIFileInit(); }

void MainWindow::releaseVideoLibrary() { AVIFileExit(); }

void MainWindow::sizeOutputBufferToScreen() {
    SetWindowPos(control(L"picSave"), nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool MainWindow::fileExists(const std::wstring& pathOrPattern) { return toolkit::FileExists(pathOrPattern); }

void MainWindow::deleteFiles(const std::wstring& pattern) { toolkit::Kill(pattern); }

void MainWindow::enableDialogTimer(bool enabled) { enableTimer(Timer4Id, enabled); }

void MainWindow::encodeFramesToAvi(const std::wstring& path, int framesPerSecond) {
    // The frames have the size of the output buffer's drawing area: inside its sunken border.
    RECT area{};
    GetClientRect(control(L"picSave"), &area);
    OpenDmlVideoFile video;
    EncodeFramesToAvi(path, framesPerSecond, state_, video, *this, SIZE{area.right, area.bottom});
}

void MainWindow::unloadIndicator() { frmVideo.Unload(); }

std::wstring MainWindow::defaultVideoProgram() { return DefaultVideoProgram(state_.TempDir, settings_); }

void MainWindow::openInProgram(const std::wstring& program, const std::wstring& file) {
    ShellExecuteW(hwnd(), L"open", program.c_str(), toolkit::Quoted(file).c_str(), L"", SW_SHOWNORMAL);
}

void MainWindow::showPreview(const BITMAPINFO* format, const void* bits) { frmVideo.setPreview(format, bits); }

void MainWindow::showProgress(const std::wstring& text) {
    frmVideo.setLabel(text);
    frmVideo.repaint();
}

void MainWindow::prepareProgressWindow() {
    frmVideo.prepareForEncoding();
    frmVideo.Show();
}

void MainWindow::stopDialogTimer() { enableTimer(Timer4Id, false); }

}  // namespace snapmoth
