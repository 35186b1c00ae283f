#include "capture/image_output.h"

#include "app/settings.h"
#include "app/toolkit.h"
#include "capture/image_file.h"
#include "viewers/default_program.h"

#include <shellapi.h>

namespace snapmoth {
namespace {

std::wstring captureNotSavedText(std::int16_t language, const std::wstring& file) {
    return (language == kFrench ? L"Impossible d'enregistrer la capture :\r\n" : L"Could not save the capture:\r\n") +
           file;
}

}  // namespace

void OutputImage(AppState& state, PictureSaver& saver, IPictureDisp* picture, HWND owner) {
    const std::wstring file = CaptureFilePath(state.TempDir, state.ImageFormat);
    if (!saver.SavePicture(picture, file)) {
        // Typically the image program still holds the previous capture open, or the temporary
        // directory is gone. Opening the old file would show the wrong picture.
        toolkit::MsgBox(captureNotSavedText(state.LanguageNumber, file), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!toolkit::FileExists(state.ImageProgram)) state.ImageProgram = DefaultImageProgram(state);
    if (state.ImageProgram.empty()) return;
    ShellExecuteW(owner, L"open", state.ImageProgram.c_str(), toolkit::Quoted(file).c_str(), L"", SW_SHOWNORMAL);
}

}  // namespace snapmoth
