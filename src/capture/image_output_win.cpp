#include "capture/image_output_win.h"

#include "app/temp_files.h"
#include "capture/image_file.h"
#include "viewers/association_win.h"
#include "viewers/program_start_win.h"

namespace snapmoth {

bool OutputImage(AppState& state, StoredSettings& settings, PictureSaver& saver, IPictureDisp* picture) {
    const std::wstring file = CaptureFilePath(state.TempDir, state.ImageFormat);
    // Typically the image program still holds the previous capture open, or the temporary
    // directory is gone.
    if (!saver.SavePicture(picture, file, ImageFileTypeOf(state.ImageFormat))) return false;
    if (!ProgramExists(state.ImageProgram)) state.ImageProgram = DefaultImageProgram(state.TempDir, settings);
    if (!state.ImageProgram.empty()) StartProgram(state.ImageProgram, file);
    return true;
}

}  // namespace snapmoth
