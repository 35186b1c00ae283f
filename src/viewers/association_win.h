// Finding the programs the shell associates with bitmap and AVI files, when the configured
// ones are not on disk. What is found is kept in the state and stored as a setting.
#pragma once

#include "app/settings.h"

#include <string>
#include <string_view>

namespace snapmoth {

// The program for ".bmp" files ("mspaint.exe" when that is a DLL-hosted viewer), or empty when
// the shell knows none. A program found becomes the image program setting. The probe file goes
// into the temporary directory.
std::wstring DefaultImageProgram(std::wstring_view tempDir, StoredSettings& settings);

// The program for ".avi" files, or empty. A program found becomes the video program setting.
std::wstring DefaultVideoProgram(std::wstring_view tempDir, StoredSettings& settings);

}  // namespace snapmoth
