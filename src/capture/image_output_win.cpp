#include "capture/image_output_win.h"

#include "app/temp_files.h"
#include "app/toolkit_win.h"
#include "viewers/association_win.h"

#include <shellapi.h>

namespace snapmoth {

bool OutputImage(AppState& state, StoredSettings& settings, PictureSaver& saver, IPictureDisp* picture, HWND owner) {
    const std::wstring file = CaptureFilePath(state.TempDir, state.ImageFormat);
    // Typically the image program still holds the previous capture open, or the temporary
    // directory is gone.
    if (!saver.SavePicture(picture, file)) return false;
    if (!toolkit::FileExists(state.ImageProgram)) state.ImageProgram = DefaultImageProgram(state.TempDir, settings);
    if (state.ImageProgram.empty()) return true;
    ShellExecuteW(owner, L"open", state.ImageProgram.c_str(), toolkit::Quoted(file).c_str(), L"", SW_SHOWNORMAL);
    return true;
}

}  // namespace snapmoth
