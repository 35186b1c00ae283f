// Finding the programs the shell associates with bitmap and AVI files, when the configured
// ones are not on disk. What is found is kept in the state and stored as a setting.
#pragma once

#include "app/app_state.h"

#include <string>

namespace snapmoth {

// The program for ".bmp" files ("mspaint.exe" when that is a DLL-hosted viewer), or empty when
// the shell knows none. A program found becomes ImageProgram and the PrgImg setting.
std::wstring DefaultImageProgram(AppState& state);

// The program for ".avi" files, or empty. A program found becomes VideoProgram and PrgVideo.
std::wstring DefaultVideoProgram(AppState& state);

}  // namespace snapmoth
