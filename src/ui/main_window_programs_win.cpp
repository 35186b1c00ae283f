// frmMain's viewer-program labels and uninstall link: choosing other image and video programs
// (trying the image program on a fresh capture first), and starting the uninstaller.
#include "ui/main_window_win.h"

#include "app/temp_files.h"
#include "app/toolkit_win.h"
#include "ui/lang_text.h"
#include "ui/window_text_win.h"
#include "viewers/program_file_dialog_win.h"

#include <shellapi.h>

#include <utility>

namespace snapmoth {
namespace {

constexpr int kUninstallText = 22, kNoUninstallerText = 35, kKeepQuestionText = 41;
constexpr int kKeepImageProgramText = 42, kSelectProgramText = 43, kKeepVideoProgramText = 44, kTestWithText = 46;

// The program's dialogs hold the keyboard: a hotkey pressed in them reaches the key state only
// when they close, and the next poll forgets it rather than acting on it.
class ForgetKeysAfterDialogs {
public:
    explicit ForgetKeysAfterDialogs(AppState& state) : state_(state) {}
    ~ForgetKeysAfterDialogs() { state_.SkipNextPoll = true; }
    ForgetKeysAfterDialogs(const ForgetKeysAfterDialogs&) = delete;
    ForgetKeysAfterDialogs& operator=(const ForgetKeysAfterDialogs&) = delete;

private:
    AppState& state_;
};

// Runs a step when the scope ends, whichever way it ends.
template <class Step>
class AtScopeEnd {
public:
    explicit AtScopeEnd(Step step) : step_(std::move(step)) {}
    ~AtScopeEnd() { step_(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    Step step_;
};

}  // namespace

// The file dialog for a program label. The label shows the chosen file's name at once; when
// the user then does not keep it, restore() puts the name of the program in use back.
struct MainWindow::ProgramChoice {
    HWND label;
    std::wstring oldCaption;
    ChosenFile file;
    void restore() const { SetWindowTextW(label, oldCaption.c_str()); }
};

std::optional<MainWindow::ProgramChoice> MainWindow::chooseProgramFor(HWND label) {
    std::wstring oldCaption = toolkit::WindowText(label);
    std::optional<ChosenFile> chosen = ChooseProgramFile(hwnd(), LangText(kSelectProgramText, state_));
    if (!chosen) return std::nullopt;
    SetWindowTextW(label, chosen->title.c_str());
    return ProgramChoice{label, std::move(oldCaption), std::move(*chosen)};
}

bool MainWindow::keepProgram(const ProgramChoice& choice, int questionEndText) {
    const std::wstring question = LangText(kKeepQuestionText, state_) + L" " + choice.file.title + L" " +
                                  LangText(questionEndText, state_);
    if (toolkit::MsgBox(question, MB_YESNO) == IDYES) return true;
    choice.restore();
    return false;
}

void MainWindow::lblPrg_Click() {
    const ForgetKeysAfterDialogs forget(state_);
    // The label keeps the focus through the dialogs it opens, however it was clicked, and has
    // it when they have closed.
    const HWND label = controls_[MainControl::lblPrg];
    focusControl(label);
    const AtScopeEnd focusBack([this, label] { focusControl(label); });
    const std::optional<ProgramChoice> choice = chooseProgramFor(controls_[MainControl::lblPrg]);
    if (!choice) return;
    const ChosenFile& chosen = choice->file;
    if (toolkit::MsgBox(LangText(kTestWithText, state_) + chosen.title, MB_YESNO) != IDYES) return choice->restore();
    if (grabCaptureArea()) {
        const std::wstring picture = TestPicturePath(state_.TempDir);
        saver_.SavePicture(Picture1.Get(), picture);
        if (!toolkit::Shell(toolkit::Quoted(chosen.path) + L" " + toolkit::Quoted(picture)))
            toolkit::MsgBox(LangText(kCannotStartText, state_) + chosen.path, MB_OK | MB_ICONEXCLAMATION);
    }
    if (!keepProgram(*choice, kKeepImageProgramText)) return;
    settings_.set(Setting::PrgImg, chosen.path);
}

void MainWindow::lblPrgV_Click() {
    const ForgetKeysAfterDialogs forget(state_);
    // The label keeps the focus through the dialogs it opens, however it was clicked, and has
    // it when they have closed.
    const HWND label = controls_[MainControl::lblPrgV];
    focusControl(label);
    const AtScopeEnd focusBack([this, label] { focusControl(label); });
    const std::optional<ProgramChoice> choice = chooseProgramFor(controls_[MainControl::lblPrgV]);
    if (!choice || !keepProgram(*choice, kKeepVideoProgramText)) return;
    settings_.set(Setting::PrgVideo, choice->file.path);
}

void MainWindow::lblUninstall_Click() {
    const ForgetKeysAfterDialogs forget(state_);
    const std::wstring folder = toolkit::AppPath();
    const std::wstring uninstaller = toolkit::Dir(folder + L"\\unins*.exe");
    if (uninstaller.empty()) {
        toolkit::MsgBox(LangText(kNoUninstallerText, state_) + L" " + folder, MB_OK | MB_ICONERROR);
        return;
    }
    const std::wstring question = LangText(kUninstallText, state_) + L" " + toolkit::AppExeName() + L" ?";
    if (toolkit::MsgBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
    ShellExecuteW(hwnd(), L"open", (folder + L"\\" + uninstaller).c_str(), L"", folder.c_str(), SW_SHOWNORMAL);
    // The uninstaller removes the program's files: the program gets out of its way at once.
    Quit();
}

}  // namespace snapmoth
