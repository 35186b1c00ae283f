// unins000.exe: Snapmoth's uninstaller as the user and Add/Remove Programs start it. It returns
// only once the uninstall is done, so "unins000.exe /S" can be waited for.
//
// The work is the NSIS uninstaller's, unins000.dat beside this program. An NSIS uninstaller
// started as itself copies itself to TEMP, starts the copy and returns at once; and while it
// runs it keeps its own file open, so that file can be neither deleted nor moved. So this
// program makes that copy itself, starts it on the program folder (_?=, which keeps it from
// copying itself again) and waits for it. The uninstaller ends a running Snapmoth and removes
// the program, unins000.dat, the shortcut and the Add/Remove Programs entry; then this program
// moves its own file out of the folder (Windows renames a running program's file, it does not
// delete it), marks it for deletion at the next start of Windows, and removes the folder.
#include "app/handles_win.h"

#include <windows.h>

#include <string>

namespace {

using snapmoth::UniqueHandle;

constexpr wchar_t kUninstaller[] = L"unins000.dat";
constexpr wchar_t kProgram[] = L"Snapmoth.exe";
constexpr DWORD kFailed = 2;  // NSIS's "aborted" code

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A new folder in TEMP for the uninstaller's copy.
std::wstring makeWorkFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return {};
    for (unsigned n = 0; n < 100; ++n) {
        const std::wstring folder = std::wstring(temp) + L"SnapmothUninstall" + std::to_wstring(GetCurrentProcessId()) +
                                    L"-" + std::to_wstring(n);
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    }
    return {};
}

// The command line's arguments after the program's own name (/S, for one).
std::wstring arguments() {
    const wchar_t* line = GetCommandLineW();
    bool quoted = false;
    while (*line && (quoted || (*line != L' ' && *line != L'\t'))) {
        if (*line == L'"') quoted = !quoted;
        ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

DWORD runAndWait(const std::wstring& program, std::wstring commandLine, const std::wstring& folder) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &started)) {
        return kFailed;
    }
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = kFailed;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

// This program's file out of the program folder, to be deleted when Windows starts next; then
// the folder, empty now.
void removeThisProgram(const std::wstring& self, const std::wstring& folder, const std::wstring& workFolder) {
    const std::wstring moved = workFolder + L"\\unins000.exe";
    if (MoveFileExW(self.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        MoveFileExW(moved.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        MoveFileExW(workFolder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        RemoveDirectoryW(folder.c_str());
    } else {  // TEMP is on another volume
        MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        RemoveDirectoryW(workFolder.c_str());
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring self = modulePath();
    const std::wstring folder = folderOf(self);
    const std::wstring uninstaller = folder + L"\\" + kUninstaller;
    const std::wstring workFolder = makeWorkFolder();
    if (!exists(uninstaller) || workFolder.empty()) return static_cast<int>(kFailed);
    // Nothing of this program may hold the program folder, which goes at the end.
    SetCurrentDirectoryW(workFolder.c_str());

    const std::wstring copy = workFolder + L"\\Au_.exe";
    if (!CopyFileW(uninstaller.c_str(), copy.c_str(), FALSE)) return static_cast<int>(kFailed);
    std::wstring commandLine = L"\"" + copy + L"\" ";
    if (const std::wstring given = arguments(); !given.empty()) commandLine += given + L" ";
    commandLine += L"_?=" + folder;  // last, as NSIS wants it
    const DWORD code = runAndWait(copy, std::move(commandLine), workFolder);
    DeleteFileW(copy.c_str());

    // Uninstalled (not cancelled, not refused): the program is gone.
    if (code == 0 && !exists(folder + L"\\" + kProgram)) {
        removeThisProgram(self, folder, workFolder);
    } else {
        RemoveDirectoryW(workFolder.c_str());
    }
    return static_cast<int>(code);
}
