#include "ui/main_window_win.h"

#include "app/file_name.h"
#include "app/temp_files.h"
#include "app/toolkit_win.h"
#include "hotkeys/key_names.h"
#include "resource_ids.h"
#include "ui/key_picker_win.h"
#include "ui/lang_text.h"
#include "ui/layouts.h"
#include "ui/dpi_win.h"
#include "ui/twips.h"
#include "ui/window_fit_win.h"
#include "ui/window_text_win.h"

#include <oleacc.h>
#include <windowsx.h>

namespace snapmoth {
namespace {

using M = MainControl;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kIconSize = 48;
constexpr std::wstring_view kTrayTip = L"Shot2Still";

// Language texts of the window and its menu.
constexpr int kVideoKeyMenuText = 0, kImageKeyMenuText = 1, kOtherKeyText = 2, kCaptureMenuText = 3;
constexpr int kActiveWindowText = 4, kEntireScreenText = 5, kMaskText = 6, kQuitText = 7;
constexpr int kImageKeyLabelText = 11, kShowAtStartText = 15, kAboutText = 17, kModifyText = 19;
constexpr int kUninstallText = 22, kCaptureAreaText = 30, kLanguageText = 31, kImageProgramText = 36;
constexpr int kChooseProgramTip = 37, kVideoKeyLabelText = 40, kVideoProgramText = 45;

constexpr std::wstring_view kLanguageNames[] = {L"Français", L"English"};

bool isChecked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

}  // namespace

MainWindow::MainWindow(AppState& state, StoredSettings& settings) : state_(state), settings_(settings) {}

void MainWindow::Form_Load() {
    const FormLayoutOf<MainControl>& layout = frmMainLayout();
    icon_.reset(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_SNAPMOTH), IMAGE_ICON,
                                              kIconSize, kIconSize, 0)));
    const FormSize size = FitForm(layout, kStyle, 0, SystemDpi(), PrimaryMonitor());
    // Hidden (and minimised when it stays so) until the end of the load decides.
    createWindow(kMainWindowClass, std::wstring(toolkit::kAppTitle).c_str(), kStyle | (state_.ShowAtStart ? 0 : WS_MINIMIZE), 0, CW_USEDEFAULT,
                 CW_USEDEFAULT, size.outer.cx, size.outer.cy, nullptr, icon_.get());
    KeepInsideWorkArea(hwnd());
    controls_ = BuildControls(hwnd(), layout, size.layoutDpi);
    const UINT dpi = size.layoutDpi;
    recorder_.emplace(state_, settings_, hwnd());
    recorder_->offerLeftoverFrames();
    enablePoll(true);

    trayIcon_.add(hwnd(), icon_.get(), kTrayTip);

    menu_.check(menu_id::mnuActive, state_.ActiveWindowMode);
    menu_.check(menu_id::mnuEntire, !state_.ActiveWindowMode);
    for (int i = 1; i <= kPresetCount; ++i) {
        menu_.addPresetItem(PopupMenu::Submenu::mnuHot, i, KeyName(PresetKeyCode(i)));
        menu_.addPresetItem(PopupMenu::Submenu::mnuHotV, i, KeyName(PresetKeyCode(i)));
        menu_.check(menu_id::mnuKey + i, state_.ImageKeyCode == PresetKeyCode(i));
        menu_.check(menu_id::mnuKeyV + i, state_.VideoKeyCode == PresetKeyCode(i));
    }

    setText(controls_[lblStringKey(0)], KeyName(state_.ImageKeyCode));
    setText(controls_[lblStringKey(1)], KeyName(state_.VideoKeyCode));
    selectCaptureOption(state_.ActiveWindowMode ? 1 : 0);

    setText(controls_[M::lblPrg], FileNameOf(state_.ImageProgram));
    setText(controls_[M::lblPrgV], FileNameOf(state_.VideoProgram));
    controls_.SetToolTip(M::lblPrg, LangText(kChooseProgramTip, state_));
    controls_.SetToolTip(M::lblPrgV, LangText(kChooseProgramTip, state_));

    HWND languages = controls_[M::cmbLng];
    for (std::wstring_view name : kLanguageNames)
        SendMessageW(languages, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::wstring(name).c_str()));
    HWND formats = controls_[M::cmbFormat];
    for (std::int16_t i = 0; i < kImageFormatCount; ++i)
        SendMessageW(formats, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::wstring(ImgExt(i)).c_str()));
    // Selecting from code runs the lists' handlers, as a user's choice would.
    SendMessageW(formats, CB_SETCURSEL, static_cast<WPARAM>(state_.ImageFormat), 0);
    cmbFormat_Click();
    SendMessageW(languages, CB_SETCURSEL, static_cast<WPARAM>(state_.LanguageNumber - 1), 0);
    cmbLng_Click();
    nameControlsForScreenReaders();

    if (state_.ShowAtStart) {
        SendMessageW(controls_[M::chkShowMe], BM_SETCHECK, BST_CHECKED, 0);
        chkShowMe_Click();
        mnuAbout_Click();
        // The icon's picture box becomes a square, centred in the window.
        const TwipsRect icon = controls_.Bounds(M::Picture4);
        RECT outer{};
        GetWindowRect(hwnd(), &outer);
        const int windowWidth = (outer.right - outer.left) * kTwipsPerInch / static_cast<int>(dpi);
        controls_.SetBounds(M::Picture4, {windowWidth / 2 - icon.height / 2, icon.top, icon.height, icon.height});
    }
}

LRESULT MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    static const UINT quitRequest = RegisterWindowMessageW(kQuitRequestMessage);
    if (message == quitRequest) {
        // Whether the settings window shows or not (its close would only hide it).
        Quit();
        return 0;
    }
    if (trayIcon_.handleShellRestart(message)) return 0;
    if (const std::optional<LRESULT> handled = controls_.HandleMessage(message, wParam, lParam)) return *handled;
    if (recorder_ && recorder_->handleMessage(message, wParam)) return 0;
    switch (message) {
    case WM_TIMER:
        if (wParam == Timer1Id) Timer1_Timer();
        return 0;
    case TrayIcon::kCallbackMessage:
        Form_MouseMove(wParam, lParam);
        return 0;
    case WM_COMMAND:
        onCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CLOSE:
        Form_QueryUnload();
        return 0;
    case WM_ENDSESSION:
        // The session may end right after this returns: nothing is left half done by then. (The
        // question before it needs no answer of ours: nothing stops until the end is certain.)
        if (wParam) Form_EndSession();
        return 0;
    case WM_ACTIVATE:
        if (Form_Activate(LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))) return 0;  // not while minimised
        return DefWindowProcW(hwnd(), message, wParam, lParam);
    case WM_DPICHANGED: {
        // The suggested place is on the new monitor; the size is the layout's there, shrunk if need be.
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        const FormSize size = FitForm(frmMainLayout(), kStyle, 0, HIWORD(wParam),
                                      MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST));
        controls_.ApplyDpi(size.layoutDpi);
        SetWindowPos(hwnd(), nullptr, suggested->left, suggested->top, size.outer.cx, size.outer.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        KeepInsideWorkArea(hwnd());
        return 0;
    }
    default:
        return DefWindowProcW(hwnd(), message, wParam, lParam);
    }
}

void MainWindow::onCommand(UINT id, UINT code) {
    // The popup menu's items.
    if (id >= menu_id::mnuKey && id <= menu_id::mnuKey + kPresetCount) return mnuKey_Click(static_cast<int>(id - menu_id::mnuKey));
    if (id >= menu_id::mnuKeyV && id <= menu_id::mnuKeyV + kPresetCount) return mnuKeyV_Click(static_cast<int>(id - menu_id::mnuKeyV));
    switch (id) {
    case menu_id::mnuAbout: return mnuAbout_Click();
    case menu_id::mnuActive: return mnuActive_Click();
    case menu_id::mnuEntire: return mnuEntire_Click();
    case menu_id::mnuMask: return;  // choosing it only closes the menu
    case menu_id::mnuQuit: return mnuQuit_Click();
    case IDCANCEL:
        // Escape, through the dialog keys of the message loop: the settings window goes as its
        // close box makes it go. (Only a shown window has the keyboard.)
        if (IsWindowVisible(hwnd())) Form_QueryUnload();
        return;
    default: break;
    }
    // The window's controls. BN_CLICKED is also the STN_CLICKED of the clickable labels.
    const std::optional<MainControl> from = controls_.ControlOf(static_cast<int>(id));
    if (!from) return;
    const bool clicked = code == BN_CLICKED;
    switch (*from) {
    case M::cmdModify0:
    case M::cmdModify1:
        if (clicked) cmdModify_Click(IndexIn(*from, M::cmdModify0));
        return;
    case M::lblPrg:
        if (clicked) lblPrg_Click();
        return;
    case M::lblPrgV:
        if (clicked) lblPrgV_Click();
        return;
    case M::lblUninstall:
        if (clicked) lblUninstall_Click();
        return;
    case M::optScreen0:
    case M::optScreen1:
        if (clicked) optScreen_Click(IndexIn(*from, M::optScreen0));
        return;
    case M::chkShowMe:
        if (clicked) chkShowMe_Click();
        return;
    case M::cmbFormat:
        if (code == CBN_SELCHANGE) cmbFormat_Click();
        return;
    case M::cmbLng:
        if (code == CBN_SELCHANGE) cmbLng_Click();
        return;
    default:
        return;
    }
}

void MainWindow::Form_MouseMove(WPARAM, LPARAM lParam) {
    const UINT event = static_cast<UINT>(lParam);
    // The pointer passes over the icon before it clicks: the user's window is in front still.
    if (event == WM_MOUSEMOVE) foregroundAtIconMove_ = GetForegroundWindow();
    if (!IsWindowEnabled(hwnd())) {
        // A modal window of the program is open (the picker, a message box): a menu now would let
        // the user open a second picker over the first, or change a hotkey under it. The icon
        // brings that window forward instead.
        SetForegroundWindow(GetLastActivePopup(hwnd()));
        return;
    }
    if (IsWindowVisible(hwnd())) {
        // No menu while the settings are on screen: the icon only brings them forward.
        ShowWindow(hwnd(), SW_SHOW);
        SetForegroundWindow(hwnd());
        return;
    }
    if (event != WM_LBUTTONDOWN && event != WM_RBUTTONDOWN) return;
    menu_.check(menu_id::mnuActive, state_.ActiveWindowMode);
    menu_.check(menu_id::mnuEntire, !state_.ActiveWindowMode);
    POINT at{};
    GetCursorPos(&at);
    const HWND previous = windowBeforeIconClick(at);
    // The menu makes this hidden window the foreground one, so that it closes when the user
    // clicks elsewhere. Afterwards the user's window gets the foreground back, or the image
    // hotkey in active-window mode would grab this hidden one; unless the choice shows a window
    // of the program, or a click elsewhere already gave the foreground to another window.
    const UINT command = menu_.show(hwnd(), at);
    const bool showsAWindow = command == menu_id::mnuAbout || command == menu_id::mnuKey || command == menu_id::mnuKeyV;
    if (!showsAWindow && previous && GetForegroundWindow() == hwnd()) SetForegroundWindow(previous);
    if (command != 0) onCommand(command, 0);
}

// The window the user had in front before clicking the icon: the foreground one now, unless the
// click itself brought the icon's own window (the task bar, Wine's tray window) forward; else the
// one in front when the pointer last passed over the icon; else the one the hotkey poll saw last.
// Never one of the program's own.
HWND MainWindow::windowBeforeIconClick(POINT at) const {
    const HWND iconWindow = GetAncestor(WindowFromPoint(at), GA_ROOT);
    for (const HWND candidate : {GetForegroundWindow(), foregroundAtIconMove_,
                                 reinterpret_cast<HWND>(state_.LastForegroundWindow)}) {
        if (!candidate || candidate == iconWindow || !IsWindow(candidate) || !IsWindowVisible(candidate)) continue;
        DWORD process = 0;
        GetWindowThreadProcessId(candidate, &process);
        if (process != GetCurrentProcessId()) return candidate;
    }
    return nullptr;
}

void MainWindow::Form_QueryUnload() {
    if (IsWindowVisible(hwnd())) {
        // Closing the settings only puts the program back into the notification area.
        ShowWindow(hwnd(), SW_MINIMIZE);
        ShowWindow(hwnd(), SW_HIDE);
        return;
    }
    Quit();
}

void MainWindow::Quit() {
    // Every setting was stored when it changed; a recording in progress is abandoned.
    trayIcon_.remove();
    ExitProcess(0);
}

void MainWindow::Form_EndSession() {
    recorder_->endSession();
    trayIcon_.remove();
    // Not ExitProcess: encoding workers may be in the middle of a call whose locks the system's
    // libraries take again as they unload.
    TerminateProcess(GetCurrentProcess(), 0);
}

void MainWindow::mnuAbout_Click() {
    ShowWindow(hwnd(), SW_SHOWNORMAL);
    KeepInsideWorkArea(hwnd());  // restored from its minimised start
    recorder_->unloadIndicator();
    SetForegroundWindow(hwnd());
    // Already the foreground window (the tray menu made it so): no activation brings the focus.
    if (GetActiveWindow() == hwnd()) Form_Activate(true);
}

bool MainWindow::Form_Activate(bool active) {
    const HWND focus = GetFocus();
    if (!active) {
        if (focus && IsChild(hwnd(), focus)) focused_ = focus;
        return false;
    }
    // Hidden (the tray menu makes it the foreground window), the window keeps the keys itself: a
    // key must not click a control no one sees.
    if (!IsWindowVisible(hwnd())) return false;
    if (focus && IsChild(hwnd(), focus)) return true;
    const bool usable = focused_ && IsWindow(focused_) && IsWindowVisible(focused_) && IsWindowEnabled(focused_);
    const HWND control = usable ? focused_ : GetNextDlgTabItem(hwnd(), nullptr, FALSE);
    if (!control) return false;
    SetFocus(control);
    return true;
}

void MainWindow::focusControl(HWND control) {
    focused_ = control;
    if (GetActiveWindow() == hwnd()) SetFocus(control);
}

void MainWindow::mnuQuit_Click() { Form_QueryUnload(); }

void MainWindow::chkShowMe_Click() {
    // Takes effect at the next start; ShowAtStart stays as it was read.
    settings_.set(Setting::Main, isChecked(controls_[M::chkShowMe]));
}

void MainWindow::cmbLng_Click() {
    const auto selected = SendMessageW(controls_[M::cmbLng], CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR) return;
    settings_.set(Setting::Lng, static_cast<std::int32_t>(selected + 1));
    ApplyLanguage();
}

void MainWindow::ApplyLanguage() {
    const auto text = [&](int n) { return LangText(n, state_); };
    menu_.setCaption(PopupMenu::Submenu::mnuHotV, text(kVideoKeyMenuText));
    menu_.setCaption(PopupMenu::Submenu::mnuHot, text(kImageKeyMenuText));
    menu_.setCaption(menu_id::mnuKey, text(kOtherKeyText));
    menu_.setCaption(menu_id::mnuKeyV, text(kOtherKeyText));
    menu_.setCaption(PopupMenu::Submenu::mnuCapt, text(kCaptureMenuText));
    menu_.setCaption(menu_id::mnuActive, text(kActiveWindowText));
    menu_.setCaption(menu_id::mnuEntire, text(kEntireScreenText));
    menu_.setCaption(menu_id::mnuMask, text(kMaskText));
    menu_.setCaption(menu_id::mnuQuit, text(kQuitText));
    menu_.setCaption(menu_id::mnuAbout, text(kAboutText));

    setText(controls_[Label1(0)], text(kImageKeyLabelText));
    setText(controls_[Label1(1)], text(kVideoKeyLabelText));
    setText(controls_[cmdModify(0)], text(kModifyText));
    setText(controls_[cmdModify(1)], text(kModifyText));
    setText(controls_[optScreen(0)], text(kEntireScreenText));
    setText(controls_[optScreen(1)], text(kActiveWindowText));
    setText(controls_[M::Label2], text(kCaptureAreaText));
    setText(controls_[M::lblLng], text(kLanguageText));
    setText(controls_[M::chkShowMe], text(kShowAtStartText));
    setText(controls_[M::lblDescr], text(kDescriptionText));
    setText(controls_[M::lblUninstall], text(kUninstallText) + L" " + toolkit::AppExeName());
    setText(controls_[M::lblAction], text(kImageProgramText));
    setText(controls_[M::lblActionV], text(kVideoProgramText));
}

// Names that say what a control does where its own text does not, made of the texts shown at
// the moment a screen reader asks (the language, the hotkeys and the programs change them).
void MainWindow::nameControlsForScreenReaders() {
    const auto text = [this](MainControl control) { return toolkit::WindowText(controls_[control]); };
    const auto langText = [this](int n) { return [this, n] { return LangText(n, state_); }; };
    // A value with the label before it, as the label's text and the value read together.
    const auto labelled = [text](MainControl label, MainControl value) {
        return [text, label, value] { return text(label) + L" " + text(value); };
    };
    const auto heading = [text](MainControl label) { return [text, label] { return Heading(text(label)); }; };

    controls_.SetAccessibleName(M::fraHot, langText(kHotkeysName));
    controls_.SetAccessibleName(M::Picture3, heading(Label1(0)));
    controls_.SetAccessibleName(cmdModify(0), langText(kModifyImageKeyName));
    controls_.SetAccessibleName(cmdModify(1), langText(kModifyVideoKeyName));
    for (int i = 0; i < 2; ++i) controls_.SetAccessibleName(lblStringKey(i), labelled(Label1(i), lblStringKey(i)));
    controls_.SetAccessibleName(M::Frame1, heading(M::Label2));
    controls_.SetAccessibleName(M::Picture2, heading(M::Label2));
    controls_.SetAccessibleName(M::lblPrg, labelled(M::lblAction, M::lblPrg), ROLE_SYSTEM_LINK);
    controls_.SetAccessibleName(M::lblPrgV, labelled(M::lblActionV, M::lblPrgV), ROLE_SYSTEM_LINK);
    controls_.SetAccessibleName(M::lblUninstall, [text] { return text(M::lblUninstall); }, ROLE_SYSTEM_LINK);
    controls_.SetAccessibleName(M::Picture4, [] { return std::wstring(toolkit::kAppTitle); });
    controls_.SetAccessibleName(M::cmbFormat, heading(M::Label3));
    controls_.SetAccessibleName(M::cmbLng, heading(M::lblLng));
}

void MainWindow::mnuKey_Click(int index) { hotkeyItemChosen(0, index); }

void MainWindow::mnuKeyV_Click(int index) { hotkeyItemChosen(1, index); }

// Item 0 of either list ("Other Key...") opens the picker; items 1 to 12 are the presets.
void MainWindow::hotkeyItemChosen(int which, int index) {
    if (index == 0) return cmdModify_Click(which);
    (which != 0 ? state_.VideoKeyCode : state_.ImageKeyCode) = PresetKeyCode(index);
    hotkeyChanged(which);
}

void MainWindow::cmdModify_Click(int index) {
    state_.EditedHotKey = static_cast<std::int16_t>(index);
    openKeyPicker();
}

void MainWindow::openKeyPicker() {
    // No hotkey fires while the user is choosing one.
    enablePoll(false);
    KeyPicker frmKey(state_, [this] { hotkeyChanged(state_.EditedHotKey != 0 ? 1 : 0); });
    frmKey.ShowModal(hwnd());
    enablePoll(true);
}

void MainWindow::hotkeyChanged(int which) {
    const bool video = which != 0;
    const std::int16_t code = video ? state_.VideoKeyCode : state_.ImageKeyCode;
    const UINT firstItem = video ? menu_id::mnuKeyV : menu_id::mnuKey;
    for (int i = 1; i <= kPresetCount; ++i) menu_.check(firstItem + i, code == PresetKeyCode(i));
    settings_.set(video ? Setting::VideoKey : Setting::HotKey, code);
    setText(controls_[lblStringKey(which)], KeyName(code));
    setText(controls_[M::lblDescr], LangText(kDescriptionText, state_));
}

void MainWindow::selectCaptureOption(int index) {
    SendMessageW(controls_[optScreen(index)], BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(controls_[optScreen(1 - index)], BM_SETCHECK, BST_UNCHECKED, 0);
    optScreen_Click(index);
}

void MainWindow::optScreen_Click(int) {
    settings_.set(Setting::Window, !isChecked(controls_[optScreen(0)]));
}

void MainWindow::mnuActive_Click() {
    settings_.set(Setting::Window, true);
    selectCaptureOption(1);
}

void MainWindow::mnuEntire_Click() {
    settings_.set(Setting::Window, false);
    selectCaptureOption(0);
}

void MainWindow::cmbFormat_Click() {
    const auto selected = SendMessageW(controls_[M::cmbFormat], CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR) return;
    settings_.set(Setting::FormatImg, static_cast<std::int32_t>(selected));
}

void MainWindow::enablePoll(bool enabled) {
    if (!enabled) {
        KillTimer(hwnd(), Timer1Id);
        return;
    }
    SetTimer(hwnd(), Timer1Id, kHotkeyPollMs, nullptr);
}

}  // namespace snapmoth
