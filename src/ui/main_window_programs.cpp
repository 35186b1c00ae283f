// frmMain's viewer-program labels and uninstall link: choosing other image and video programs
// (trying the image program on a fresh capture first), and starting the uninstaller.
#include "ui/main_window.h"

#include "app/lang_text.h"
#include "app/mod_registre.h"
#include "app/toolkit.h"
#include "capture/image_file.h"
#include "ui/window_text.h"
#include "viewers/program_file_dialog.h"

#include <shellapi.h>

namespace snapmoth {
namespace {

constexpr int kUninstallText = 22, kNoUninstallerText = 35, kKeepQuestionText = 41;
constexpr int kKeepImageProgramText = 42, kSelectProgramText = 43, kKeepVideoProgramText = 44, kTestWithText = 46;

std::wstring cannotStartText(std::int16_t language, const std::wstring& program) {
    return (language == kFrench ? L"Impossible de démarrer :\r\n" : L"Could not start:\r\n") + program;
}

}  // namespace

void MainWindow::lblPrg_Click() {
    HWND label = control(L"lblPrg");
    const std::wstring oldCaption = windowText(label);
    const std::optional<ChosenFile> chosen = ChooseProgramFile(hwnd(), LangText(kSelectProgramText, state_));
    if (!chosen) return;
    SetWindowTextW(label, chosen->title.c_str());
    // The label names only the program in use: an answer of No puts the old name back.
    const auto restore = [&] { SetWindowTextW(label, oldCaption.c_str()); };

    if (toolkit::MsgBox(LangText(kTestWithText, state_) + chosen->title, MB_YESNO) != IDYES) return restore();
    if (grabCaptureArea()) {
        const std::wstring picture = TestPicturePath(state_.TempDir);
        saver_.SavePicture(Picture1.Get(), picture);
        if (!toolkit::Shell(toolkit::Quoted(chosen->path) + L" " + toolkit::Quoted(picture)))
            toolkit::MsgBox(cannotStartText(state_.LanguageNumber, chosen->path), MB_OK | MB_ICONEXCLAMATION);
    }

    const std::wstring question = LangText(kKeepQuestionText, state_) + L" " + chosen->title + L" " +
                                  LangText(kKeepImageProgramText, state_);
    if (toolkit::MsgBox(question, MB_YESNO) != IDYES) return restore();
    modRegistre::StoreSetting(L"PrgImg", chosen->path);
    state_.ImageProgram = chosen->path;
}

void MainWindow::lblPrgV_Click() {
    HWND label = control(L"lblPrgV");
    const std::wstring oldCaption = windowText(label);
    const std::optional<ChosenFile> chosen = ChooseProgramFile(hwnd(), LangText(kSelectProgramText, state_));
    if (!chosen) return;
    SetWindowTextW(label, chosen->title.c_str());

    const std::wstring question = LangText(kKeepQuestionText, state_) + L" " + chosen->title + L" " +
                                  LangText(kKeepVideoProgramText, state_);
    if (toolkit::MsgBox(question, MB_YESNO) != IDYES) {
        SetWindowTextW(label, oldCaption.c_str());
        return;
    }
    modRegistre::StoreSetting(L"PrgVideo", chosen->path);
    state_.VideoProgram = chosen->path;
}

void MainWindow::lblUninstall_Click() {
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
    trayIcon_.remove();
    ExitProcess(0);
}

}  // namespace snapmoth
