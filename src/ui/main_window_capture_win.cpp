// frmMain's part in an image capture: the hotkey poll's services, the grabs into Picture1 and
// the image output.
#include "ui/main_window_win.h"

#include "app/temp_files.h"
#include "app/toolkit_win.h"
#include "capture/image_output_win.h"
#include "ui/lang_text.h"

namespace snapmoth {

void MainWindow::Timer1_Timer() { PollHotkeys(state_, recorder_->recording(), *this); }

bool MainWindow::GrabEntireScreen() {
    Picture grab = PictureOfScreen();
    if (!grab) return false;
    Picture1 = std::move(grab);
    return true;
}

bool MainWindow::GrabActiveWindow() {
    // The program's own hidden window is never the user's: nothing to grab then.
    if (GetForegroundWindow() == hwnd() && !IsWindowVisible(hwnd())) return false;
    Picture grab = PictureOfForegroundWindow();
    if (!grab) return false;
    Picture1 = std::move(grab);
    return true;
}

bool MainWindow::grabCaptureArea() { return state_.ActiveWindowMode ? GrabActiveWindow() : GrabEntireScreen(); }

std::int16_t MainWindow::asyncKeyState(std::int16_t code) { return GetAsyncKeyState(code); }

WindowId MainWindow::foregroundWindow() { return reinterpret_cast<WindowId>(GetForegroundWindow()); }

std::wstring MainWindow::windowTitle(WindowId window) { return WindowTitle(reinterpret_cast<HWND>(window)); }

bool MainWindow::finishRunning() { return recorder_->finishing(); }

void MainWindow::startRecording() { recorder_->start(); }

void MainWindow::stopRecording() { recorder_->stop(); }

bool MainWindow::captureImage() {
    // Without a foreground window (or with an empty one) there is nothing to capture.
    if (!grabCaptureArea() || OutputImage(state_, settings_, saver_, Picture1.Get())) return false;
    toolkit::MsgBox(LangText(kCaptureNotSavedText, state_) + CaptureFilePath(state_.TempDir, state_.ImageFormat),
                    MB_OK | MB_ICONEXCLAMATION);
    return true;
}

}  // namespace snapmoth
