#include "app/toolkit_win.h"

#include "app/handles_win.h"

#include <vector>

namespace snapmoth::toolkit {
namespace {

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring_view folderOf(std::wstring_view path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? std::wstring_view{} : path.substr(0, slash + 1);
}

struct TitleSearch {
    std::wstring_view prefix;
    HWND found = nullptr;
};

BOOL CALLBACK findByPrefix(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<TitleSearch*>(param);
    if (GetWindowTextLengthW(window) < static_cast<int>(search->prefix.size())) return TRUE;
    if (WindowText(window).starts_with(search->prefix)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Calls visit(folder, findData) for every normal file matching the pattern.
template <class Visit>
void forEachMatch(std::wstring_view pattern, Visit visit) {
    if (pattern.empty()) return;
    const std::wstring query(pattern);
    WIN32_FIND_DATAW data{};
    const UniqueFind find(FindFirstFileW(query.c_str(), &data));
    if (!find) return;
    const std::wstring_view folder = folderOf(query);
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !visit(folder, data)) return;
    } while (FindNextFileW(find.get(), &data));
}

}  // namespace

bool PrevInstance() {
    struct Instance {
        UniqueHandle mutex;  // open for the life of the process: it is what a later start finds
        bool another = false;
    };
    // The error must be read right after the creation, in the same initialiser: the guard
    // of a second static would clear it.
    static const Instance instance = [] {
        Instance created{UniqueHandle(CreateMutexW(nullptr, FALSE, L"Local\\Snapmoth.Instance"))};
        created.another = GetLastError() == ERROR_ALREADY_EXISTS;
        return created;
    }();
    return instance.another;
}

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool AppActivate(std::wstring_view title) {
    if (title.empty()) return false;
    const std::wstring text(title);
    HWND window = FindWindowW(nullptr, text.c_str());
    if (!window) {
        TitleSearch search{text};
        EnumWindows(findByPrefix, reinterpret_cast<LPARAM>(&search));
        window = search.found;
    }
    return window && SetForegroundWindow(window);
}

std::wstring Environ(std::wstring_view name) {
    const std::wstring key(name);
    const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(key.c_str(), value.data(), size));
    return value;
}

std::wstring AppPath() {
    const std::wstring path = modulePath();
    std::wstring_view folder = folderOf(path);
    if (!folder.empty()) folder.remove_suffix(1);
    return std::wstring(folder);
}

std::wstring AppExeName() {
    const std::wstring path = modulePath();
    std::wstring name = path.substr(folderOf(path).size());
    const std::size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    return name;
}

std::wstring Dir(std::wstring_view pattern) {
    std::wstring first;
    forEachMatch(pattern, [&](std::wstring_view, const WIN32_FIND_DATAW& data) {
        first = data.cFileName;
        return false;
    });
    return first;
}

std::vector<std::wstring> FilesMatching(std::wstring_view pattern) {
    std::vector<std::wstring> names;
    forEachMatch(pattern, [&](std::wstring_view, const WIN32_FIND_DATAW& data) {
        names.emplace_back(data.cFileName);
        return true;
    });
    return names;
}

bool Shell(std::wstring_view commandLine) {
    std::wstring command(commandLine);  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    const UniqueHandle thread(process.hThread);
    const UniqueHandle started(process.hProcess);
    return true;
}

int MsgBox(std::wstring_view text, UINT style) {
    // Owned by the program's active window, like a dialog of it, so that closing the box hands
    // the activation straight back to that window. Without one (a hotkey pressed while another
    // program is in front), task-modal and brought to the front, over the user's window.
    HWND owner = GetActiveWindow();
    if (!owner) style |= MB_TASKMODAL | MB_SETFOREGROUND;
    return MessageBoxW(owner, std::wstring(text).c_str(), std::wstring(kAppTitle).c_str(), style);
}

std::wstring Quoted(std::wstring_view path) {
    std::wstring quoted;
    quoted.reserve(path.size() + 2);
    quoted += L'"';
    quoted += path;
    quoted += L'"';
    return quoted;
}

}  // namespace snapmoth::toolkit
