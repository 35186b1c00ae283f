// The common file-open dialog that picks a viewer program.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace snapmoth {

struct ChosenFile {
    std::wstring path;   // full path, as the dialog returned it
    std::wstring title;  // the file's name without its folder
};

// Nothing when the user cancelled.
std::optional<ChosenFile> ChooseProgramFile(HWND owner, std::wstring_view dialogTitle);

}  // namespace snapmoth
