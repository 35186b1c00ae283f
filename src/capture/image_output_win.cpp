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
    // A program found in its place is stored by the discovery, through the settings.
    const std::wstring program =
        ProgramExists(state.ImageProgram) ? state.ImageProgram : DefaultImageProgram(state.TempDir, settings);
    if (!program.empty()) StartProgram(program, file);
    return true;
}

}  // namespace snapmoth
