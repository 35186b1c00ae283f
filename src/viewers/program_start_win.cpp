#include "viewers/program_start_win.h"

#include "app/handles_win.h"
#include "app/toolkit_win.h"
#include "viewers/program_name.h"

#include <windows.h>

#include <string>
#include <vector>

namespace snapmoth {
namespace {

constexpr wchar_t kAppPathsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

std::wstring fullPathOf(const std::wstring& name) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(path.size()), path.data(), nullptr);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

// The program the name's App Paths entry under root registers, when that file exists.
std::wstring appPathsProgram(HKEY root, const std::wstring& name) {
    UniqueKey key;
    if (RegOpenKeyExW(root, (kAppPathsKey + name).c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return {};
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size < sizeof(wchar_t)) return {};
    std::vector<wchar_t> value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
        ERROR_SUCCESS)
        return {};
    const std::wstring program = ProgramFromAppPathsValue(std::wstring_view(value.data(), size / sizeof(wchar_t)));
    return !IsBareProgramName(program) && ProgramExists(program) ? program : std::wstring{};
}

std::wstring onSearchPath(const std::wstring& name) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            SearchPathW(nullptr, name.c_str(), L".exe", static_cast<DWORD>(path.size()), path.data(), nullptr);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return ProgramExists(path) ? path : std::wstring{};
        }
        path.resize(length);
    }
}

}  // namespace

bool ProgramExists(std::wstring_view path) {
    if (path.empty() || path.find_first_of(L"*?") != std::wstring_view::npos) return false;
    const DWORD attributes = GetFileAttributesW(std::wstring(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring ResolveProgram(std::wstring_view program) {
    const std::wstring name(program);
    if (!IsBareProgramName(name)) return ProgramExists(name) ? name : std::wstring{};
    // The file the existence test found, if it did: the one the user's check was about.
    if (ProgramExists(name)) return fullPathOf(name);
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (std::wstring registered = appPathsProgram(root, name); !registered.empty()) return registered;
    }
    return onSearchPath(name);
}

bool StartProgram(std::wstring_view program, std::wstring_view file) {
    const std::wstring application = ResolveProgram(program);
    if (application.empty()) return false;
    std::wstring commandLine = toolkit::Quoted(application) + L" " + toolkit::Quoted(file);  // CreateProcessW may write into it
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
