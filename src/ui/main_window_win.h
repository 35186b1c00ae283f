// frmMain, the program's one permanent window: the settings panel, host of the tray icon, the
// popup menu, the timers and the hidden picture buffers. It lives as long as the process.
#pragma once

#include "app/app_state.h"
#include "capture/bmp_file_win.h"
#include "capture/grab_win.h"
#include "hotkeys/hotkey_poll.h"
#include "ui/base_window_win.h"
#include "ui/layout_builder_win.h"
#include "ui/popup_menu_win.h"
#include "ui/tray_icon_win.h"
#include "ui/video_indicator_win.h"
#include "video/avi_encoder_win.h"
#include "video/recording_finish.h"

#include <windows.h>

#include <optional>
#include <string>

namespace snapmoth {

class MainWindow : public BaseWindow<MainWindow>, private PollHost, private FinishHost, private EncoderHost {
public:
    MainWindow(AppState& state, StoredSettings& settings);

    // Creates the window, its icon and menu, and shows it or leaves it hidden.
    void Form_Load();

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    // The window, the tray icon and the menu.
    void Form_MouseMove(WPARAM wParam, LPARAM lParam);
    void Form_QueryUnload();
    void mnuAbout_Click();
    void mnuQuit_Click();
    void chkShowMe_Click();
    void cmbLng_Click();
    void ApplyLanguage();
    void onCommand(UINT id, UINT code);

    // The hotkeys.
    void mnuKey_Click(int index);
    void mnuKeyV_Click(int index);
    void hotkeyItemChosen(int which, int index);
    void cmdModify_Click(int index);
    void openKeyPicker();
    void hotkeyChanged(int which);

    // The capture area and the image file type.
    void optScreen_Click(int index);
    void mnuActive_Click();
    void mnuEntire_Click();
    void cmbFormat_Click();
    void selectCaptureOption(int index);

    // The viewer programs and the uninstaller.
    void lblPrg_Click();
    void lblPrgV_Click();
    void lblUninstall_Click();
    struct ProgramChoice;
    std::optional<ProgramChoice> chooseProgramFor(HWND label);
    bool keepProgram(const ProgramChoice& choice, int questionEndText);

    // Image capture.
    void Timer1_Timer();
    bool GrabEntireScreen();  // false when there was nothing to grab: Picture1 keeps the last one
    bool GrabActiveWindow();
    bool grabCaptureArea();

    // Recording.
    void Timer3_Timer();
    void Timer4_Timer();
    void enableTimer(UINT_PTR timer, bool enabled);

    // PollHost
    std::int16_t asyncKeyState(std::int16_t code) override;
    WindowId foregroundWindow() override;
    std::wstring windowTitle(WindowId window) override;
    bool finishRunning() override;
    void captureImage() override;
    void startRecording() override;
    void stopRecording() override;

    // FinishHost
    void initialiseVideoLibrary() override;
    void releaseVideoLibrary() override;
    void sizeOutputBufferToScreen() override;
    bool fileExists(const std::wstring& pathOrPattern) override;
    void deleteFiles(const std::wstring& pattern) override;
    void enableDialogTimer(bool enabled) override;
    void encodeFramesToAvi(const std::wstring& path, int framesPerSecond) override;
    void unloadIndicator() override;
    std::wstring defaultVideoProgram() override;
    void openInProgram(const std::wstring& program, const std::wstring& file) override;

    // EncoderHost
    void showPreview(const BITMAPINFO* format, const void* bits) override;
    void showProgress(const std::wstring& text) override;
    void prepareProgressWindow() override;
    void stopDialogTimer() override;

    enum TimerId : UINT_PTR { Timer1Id = 1, Timer3Id = 3, Timer4Id = 4 };
    static constexpr UINT kFrameIntervalMs = 42;   // Timer3: about 24 frames a second
    static constexpr UINT kDialogTimerMs = 200;    // Timer4: looks for the compression dialog

    HWND control(std::wstring_view name, int index = kNoIndex) const { return controls_.Get(name, index); }

    AppState& state_;
    StoredSettings& settings_;
    ControlSet controls_;
    UniqueIcon icon_;
    TrayIcon trayIcon_;
    PopupMenu menu_;
    VideoIndicator frmVideo;
    Picture Picture1;              // the latest grab
    PictureSaver saver_;
    bool finishRunning_ = false;
    bool frameWriteFailed_ = false;
};

}  // namespace snapmoth
