#include "viewers/program_start_win.h"

#include "app/handles_win.h"
#include "app/toolkit_win.h"

#include <windows.h>

#include <string>

namespace snapmoth {

bool ProgramExists(std::wstring_view path) {
    if (path.empty() || path.find_first_of(L"*?") != std::wstring_view::npos) return false;
    const DWORD attributes = GetFileAttributesW(std::wstring(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool StartProgram(std::wstring_view program, std::wstring_view file) {
    const std::wstring application(program);
    std::wstring commandLine = toolkit::Quoted(program) + L" " + toolkit::Quoted(file);  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    const UniqueHandle thread(process.hThread);
    const UniqueHandle started(process.hProcess);
    return true;
}

}  // namespace snapmoth
