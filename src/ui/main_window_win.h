// frmMain, the program's one permanent window: the settings panel, host of the tray icon, the
// popup menu, the timers and the hidden picture buffers. It lives as long as the process.
#pragma once

#include "app/app_state.h"
#include "capture/bmp_file_win.h"
#include "capture/grab_win.h"
#include "hotkeys/hotkey_poll.h"
#include "ui/base_window_win.h"
#include "ui/layout_builder_win.h"
#include "ui/layouts.h"
#include "ui/popup_menu_win.h"
#include "ui/recorder_win.h"
#include "ui/tray_icon_win.h"

#include <windows.h>

#include <optional>
#include <string>

namespace snapmoth {

// The message another program (the uninstaller) posts to the main window, found by its class,
// to ask Snapmoth to quit as its tray menu's Quit does. Registered, so no other window knows it.
inline constexpr const wchar_t* kMainWindowClass = L"SnapmothMain";
inline constexpr const wchar_t* kQuitRequestMessage = L"Snapmoth.QuitRequest";

class MainWindow : public BaseWindow<MainWindow>, private PollHost {
public:
    MainWindow(AppState& state, StoredSettings& settings);

    // Creates the window, its icon and menu, and shows it or leaves it hidden.
    void Form_Load();

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    // The window, the tray icon and the menu.
    void Form_MouseMove(WPARAM wParam, LPARAM lParam);
    HWND windowBeforeIconClick(POINT at) const;
    void Form_QueryUnload();
    void Quit();  // the icon goes, the process ends
    // Windows ends the logon: a recording or an encoding under way stops as a kill between two
    // frames would stop it, and the process ends.
    void Form_EndSession();
    void mnuAbout_Click();
    void mnuQuit_Click();
    void chkShowMe_Click();
    void cmbLng_Click();
    void ApplyLanguage();
    void nameControlsForScreenReaders();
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

    void enablePoll(bool enabled);  // Timer1

    // The keyboard focus, kept as a dialog keeps it: on the control that had it when the window
    // was last left (the first control at first), back when the shown window is active again.
    // False when it placed no focus (the system's own handling then follows).
    bool Form_Activate(bool active);
    void focusControl(HWND control);

    // PollHost
    std::int16_t asyncKeyState(std::int16_t code) override;
    WindowId foregroundWindow() override;
    std::wstring windowTitle(WindowId window) override;
    bool finishRunning() override;
    bool captureImage() override;
    void startRecording() override;
    void stopRecording() override;

    enum TimerId : UINT_PTR { Timer1Id = 1 };

    AppState& state_;
    StoredSettings& settings_;
    ControlSet<MainControl> controls_;
    UniqueIcon icon_;
    TrayIcon trayIcon_;
    PopupMenu menu_;
    std::optional<Recorder> recorder_;  // made with the window, whose timers it uses
    Picture Picture1;                   // the latest grab
    PictureSaver saver_;
    HWND foregroundAtIconMove_ = nullptr;  // as the pointer last passed over the tray icon
    HWND focused_ = nullptr;               // the control the focus comes back to
};

}  // namespace snapmoth
