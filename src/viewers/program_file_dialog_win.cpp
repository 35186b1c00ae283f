#include "viewers/program_file_dialog_win.h"

#include <commdlg.h>

namespace snapmoth {

std::optional<ChosenFile> ChooseProgramFile(HWND owner, std::wstring_view dialogTitle) {
    // One entry: description "Program Files ", pattern " *.exe"; pairs end with a double NUL.
    static constexpr wchar_t kFilter[] = L"Program Files \0 *.exe\0";
    std::wstring file(32 * 1024, L'\0');  // no initial name; room for any path
    std::wstring fileTitle(MAX_PATH, L'\0');
    const std::wstring title(dialogTitle);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kFilter;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrFileTitle = fileTitle.data();
    dialog.nMaxFileTitle = static_cast<DWORD>(fileTitle.size());
    dialog.lpstrTitle = title.c_str();
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;

    file.resize(file.find(L'\0'));
    fileTitle.resize(fileTitle.find(L'\0'));
    if (file.empty()) return std::nullopt;
    return ChosenFile{std::move(file), std::move(fileTitle)};
}

}  // namespace snapmoth
