#include "ui/key_picker_win.h"

#include "app/numeric_text.h"
#include "app/toolkit_win.h"
#include "hotkeys/key_board.h"
#include "hotkeys/key_names.h"
#include "ui/access_keys.h"
#include "ui/lang_text.h"
#include "ui/layouts.h"
#include "ui/dpi_win.h"
#include "ui/window_fit_win.h"
#include "ui/window_text_win.h"

#include <utility>
#include <vector>

namespace snapmoth {
namespace {

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
// The picker has no icon: without this frame the caption would show the system's default one.
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;

constexpr int kImageTitleText = 9, kImageInstructionText = 10, kImageKeyLabelText = 11;
constexpr int kVideoTitleText = 38, kVideoInstructionText = 39, kVideoKeyLabelText = 40;
constexpr int kUndoText = 12, kApplyText = 13, kNoKeyText = 14, kAdviceText = 33;

using K = KeyControl;

bool isKeyboardMessage(UINT message) { return message >= WM_KEYFIRST && message <= WM_KEYLAST; }

constexpr LPARAM kAltDown = 1 << 29;     // the context bit of a key message
constexpr LPARAM kRepeated = 1 << 30;    // the key was down already: a repeat of a held key

bool isCloseKey(const MSG& message) {
    return message.message == WM_SYSKEYDOWN && message.wParam == VK_F4 && (message.lParam & kAltDown);
}

}  // namespace

KeyPicker::KeyPicker(AppState& state, std::function<void()> onApplied)
    : state_(state), onApplied_(std::move(onApplied)) {}

void KeyPicker::ShowModal(HWND owner) {
    const FormLayoutOf<KeyControl>& layout = frmKeyLayout();
    // On its owner's monitor, shrunk if the board would not fit there.
    const FormSize size =
        FitForm(layout, kStyle, kExStyle, DpiOfWindow(owner), MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY));
    createWindow(L"SnapmothKeyPicker", std::wstring(layout.caption).c_str(), kStyle, kExStyle, CW_USEDEFAULT,
                 CW_USEDEFAULT, size.outer.cx, size.outer.cy, owner);
    KeepInsideWorkArea(hwnd());
    controls_ = BuildControls(hwnd(), layout, size.layoutDpi);
    Form_Load();

    EnableWindow(owner, FALSE);
    ShowWindow(hwnd(), SW_SHOWNORMAL);
    // The form itself keeps the focus: no button looks like the default, and Enter, Escape,
    // Tab or the space bar are keys to pick like any other.
    SetFocus(hwnd());
    MSG message;
    while (!closed_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (routeKeyboard(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    EnableWindow(owner, TRUE);
    if (hwnd()) DestroyWindow(hwnd());
    if (message.message == WM_QUIT) PostQuitMessage(static_cast<int>(message.wParam));
}

void KeyPicker::Form_Load() {
    const bool video = state_.EditedHotKey != 0;
    showNoKeyPressed();

    setText(hwnd(), LangText(video ? kVideoTitleText : kImageTitleText, state_));
    setText(controls_[K::Label2], LangText(video ? kVideoInstructionText : kImageInstructionText, state_));
    setText(controls_[K::Label1], LangText(video ? kVideoKeyLabelText : kImageKeyLabelText, state_));
    setText(controls_[K::cmdUndo], LangText(kUndoText, state_));
    setText(controls_[K::cmdApply], LangText(kApplyText, state_));
    setText(controls_[K::lblWarning], LangText(kAdviceText, state_));
    for (const BoardKey& key : kKeyBoard) setText(controls_[optKey(key.index)], BoardCaption(key));
    giveButtonsAccessLetters();
    nameControlsForScreenReaders();
}

void KeyPicker::showNoKeyPressed() {
    const std::int16_t code = state_.EditedHotKey != 0 ? state_.VideoKeyCode : state_.ImageKeyCode;
    candidate_.reset();
    setText(controls_[K::lblKey], std::to_wstring(code));
    setText(controls_[K::lblStringKey], KeyName(code));
    EnableWindow(controls_[K::cmdApply], FALSE);
    for (const BoardKey& key : kKeyBoard) SendMessageW(controls_[optKey(key.index)], BM_SETCHECK, BST_UNCHECKED, 0);
    controls_.ResetBackColour(K::lblStringKey);
}

// Every plain key is a key to pick, Enter, Escape and Tab included: the buttons are clicked from
// the keyboard with Alt and their letter, Apply's first.
void KeyPicker::giveButtonsAccessLetters() {
    const std::wstring apply = toolkit::WindowText(controls_[K::cmdApply]);
    const std::wstring undo = toolkit::WindowText(controls_[K::cmdUndo]);
    const std::wstring_view captions[] = {apply, undo};
    const std::vector<std::size_t> letters = AccessLetters(captions);
    applyKey_ = AccessKeyCode(apply, letters[0]);
    undoKey_ = AccessKeyCode(undo, letters[1]);
    controls_.SetAccessLetter(K::cmdApply, letters[0]);
    controls_.SetAccessLetter(K::cmdUndo, letters[1]);
    controls_.SetAccessible(K::cmdApply, {{}, 0, AccessShortcut(apply, letters[0])});
    controls_.SetAccessible(K::cmdUndo, {{}, 0, AccessShortcut(undo, letters[1])});
}

// Names that say what a control does where its own text does not (the arrow keys show a
// picture), made of the texts shown at the moment a screen reader asks.
void KeyPicker::nameControlsForScreenReaders() {
    const auto text = [this](KeyControl control) { return toolkit::WindowText(controls_[control]); };
    controls_.SetAccessibleName(K::Picture2, [this] { return LangText(kKeyBoardName, state_); });
    for (const BoardKey& key : kKeyBoard) {
        if (key.arrow != ArrowPicture::None) {
            controls_.SetAccessibleName(optKey(key.index), [code = key.code] { return std::wstring(KeyName(code)); });
        }
    }
    controls_.SetAccessibleName(K::fraHot, [text] { return Heading(text(K::Label1)); });
    controls_.SetAccessibleName(K::lblStringKey, [text] { return text(K::Label1) + L" " + text(K::lblStringKey); });
    controls_.SetAccessibleName(K::Picture1, [text] { return text(K::cmdUndo) + L", " + text(K::cmdApply); });
    // The form keeps the focus, so it is what a screen reader reads: the key picked so far.
    formName_ = {[text] { return text(K::Label1) + L" " + text(K::lblStringKey); }, 0, {}};
    AnswerWithName(hwnd(), &formName_);
}

bool KeyPicker::routeKeyboard(const MSG& message) {
    if (!isKeyboardMessage(message.message) || !hwnd()) return false;
    if (message.hwnd != hwnd() && !IsChild(hwnd(), message.hwnd)) return false;
    // Alt+F4 closes the picker, as it closes any window; F4 alone, and Alt, are keys to pick.
    if (isCloseKey(message)) return false;
    if (clickByAccessKey(message)) return true;
    // The system reports Print Screen only when it is released.
    const bool keyDown = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    const bool printScreenUp = message.message == WM_KEYUP && message.wParam == VK_SNAPSHOT;
    if (!keyDown && !printScreenUp) return true;
    if (message.wParam != VK_MENU) {
        altShown_ = false;
    } else if (!(message.lParam & kRepeated)) {
        beforeAlt_ = candidate_;
        altShown_ = true;
    }
    ShowPressedKey(static_cast<std::int16_t>(message.wParam));
    return true;
}

bool KeyPicker::clickByAccessKey(const MSG& message) {
    if (message.message != WM_SYSKEYDOWN || !(message.lParam & kAltDown) || message.wParam == VK_MENU) return false;
    const bool apply = applyKey_ != 0 && message.wParam == applyKey_;
    const bool undo = undoKey_ != 0 && message.wParam == undoKey_;
    if (!apply && !undo) return false;
    if (message.lParam & kRepeated) return true;  // held: the first press has clicked already
    if (std::exchange(altShown_, false)) {
        if (beforeAlt_)
            ShowPressedKey(*beforeAlt_);
        else
            showNoKeyPressed();
    }
    if (undo) {
        cmdUndo_Click();
    } else if (IsWindowEnabled(controls_[K::cmdApply])) {
        cmdApply_Click();
    }
    return true;
}

void KeyPicker::ShowPressedKey(std::int16_t code) {
    candidate_ = code;
    const PressedKeyDisplay shown = DescribePressedKey(code);
    setText(controls_[K::lblKey], shown.codeText);
    EnableWindow(controls_[K::cmdApply], TRUE);
    setText(controls_[K::lblStringKey], shown.name);
    for (const BoardKey& key : kKeyBoard) {
        SendMessageW(controls_[optKey(key.index)], BM_SETCHECK,
                     key.index == shown.selectedIndex ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    controls_.SetBackColour(K::lblStringKey, shown.background);
    // A screen reader says the new name at once: the form, which has the focus, is named by it.
    AnnounceNameChange(controls_[K::lblStringKey]);
    AnnounceNameChange(hwnd());
}

void KeyPicker::cmdApply_Click() {
    const std::optional<std::int16_t> code = ToInt16(toolkit::WindowText(controls_[K::lblKey]));
    if (!code) {
        toolkit::MsgBox(LangText(kNoKeyText, state_), MB_OK | MB_ICONERROR);
        return;
    }
    state_.SkipNextPoll = true;
    (state_.EditedHotKey != 0 ? state_.VideoKeyCode : state_.ImageKeyCode) = *code;
    onApplied_();
    close();
}

void KeyPicker::cmdUndo_Click() {
    state_.SkipNextPoll = true;
    close();
}

void KeyPicker::close() {
    closed_ = true;
    PostMessageW(hwnd(), WM_NULL, 0, 0);  // wakes the modal loop
}

LRESULT KeyPicker::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (const std::optional<LRESULT> handled = controls_.HandleMessage(message, wParam, lParam)) return *handled;
    switch (message) {
    case WM_COMMAND:
        if (const std::optional<KeyControl> from = controls_.ControlOf(LOWORD(wParam));
            from && HIWORD(wParam) == BN_CLICKED) {
            switch (*from) {
            case K::cmdApply: cmdApply_Click(); break;
            case K::cmdUndo: cmdUndo_Click(); break;
            default: break;
            }
        }
        return 0;
    case WM_CLOSE:
        // Alt+F4 or the close box: the keys pressed in the picker are forgotten, as Undo forgets
        // them; else the next poll would act on one of them (HOME, say) as the picker closes.
        state_.SkipNextPoll = true;
        close();
        return 0;
    default:
        return DefWindowProcW(hwnd(), message, wParam, lParam);
    }
}

}  // namespace snapmoth
