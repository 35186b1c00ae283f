// What counts as an existing program, and which file a program's name starts: the file the
// path names, nothing that merely matches it; a bare name found as the shell finds it.
#include "viewers/program_start_win.h"

#include "app/handles_win.h"
#include "scratch_folder.h"
#include <gtest/gtest.h>

#include <cwctype>
#include <fstream>
#include <optional>

namespace snapmoth {
namespace {

TEST(ProgramExists, OnlyAFileThePathNames) {
    ScratchFolder folder(L"snapmoth program start");
    std::filesystem::create_directories(folder / L"tools");
    std::ofstream(folder / L"viewer.exe") << "MZ";
    const std::wstring base = folder.wstring();
    const struct {
        const char* what;
        std::wstring path;
        bool exists;
    } cases[] = {
        {"a program by its full path", base + L"\\viewer.exe", true},
        {"a folder", base + L"\\tools", false},
        {"a pattern that matches a program", base + L"\\*.exe", false},
        {"a pattern of one character", base + L"\\viewer.ex?", false},
        {"a missing file", base + L"\\player.exe", false},
        {"nothing at all", L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProgramExists(c.path), c.exists);
    }
}

constexpr wchar_t kAppPaths[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// An App Paths entry of the test's own, removed at its end.
class AppPathsEntry {
public:
    AppPathsEntry(HKEY root, std::wstring name, std::wstring_view value, DWORD type = REG_SZ)
        : root_(root), key_(kAppPaths + std::move(name)) {
        UniqueKey key;
        EXPECT_EQ(RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        const std::wstring data(value);
        RegSetValueExW(key.get(), nullptr, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
    ~AppPathsEntry() { RegDeleteKeyW(root_, key_.c_str()); }
    AppPathsEntry(const AppPathsEntry&) = delete;
    AppPathsEntry& operator=(const AppPathsEntry&) = delete;

private:
    HKEY root_;
    std::wstring key_;
};

// The current directory, or an environment variable, set for the scope.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::wstring& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

class Variable {
public:
    Variable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[32768];
        const DWORD length = GetEnvironmentVariableW(name, old, 32768);
        if (length > 0 && length < 32768) previous_ = std::wstring(old, length);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~Variable() { SetEnvironmentVariableW(name_, previous_ ? previous_->c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::optional<std::wstring> previous_;
};

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

TEST(ResolveProgram, ABareNameIsFoundAsTheShellFindsIt) {
    ScratchFolder folder(L"snapmoth resolve");
    const std::wstring base = folder.wstring();
    for (const wchar_t* sub : {L"here", L"user", L"machine", L"on path", L"quoted dir"})
        std::filesystem::create_directories(folder / sub);
    const auto program = [&](const wchar_t* sub, const wchar_t* name) {
        std::ofstream(folder / sub / name) << "MZ";
        return base + L"\\" + sub + L"\\" + name;
    };
    const std::wstring here = program(L"here", L"snapmoth-here.exe");
    const std::wstring user = program(L"user", L"snapmoth-both.exe");
    const std::wstring machine = program(L"machine", L"snapmoth-both.exe");
    const std::wstring machineOnly = program(L"machine", L"snapmoth-machine.exe");
    const std::wstring quoted = program(L"quoted dir", L"snapmoth-quoted.exe");
    const std::wstring onPath = program(L"on path", L"snapmoth-path.exe");
    program(L"on path", L"snapmoth-stale.exe");
    program(L"on path", L"snapmoth-variable.exe");
    std::filesystem::create_directories(folder / L"on path" / L"snapmoth-folder.exe");

    const AppPathsEntry both[] = {{HKEY_CURRENT_USER, L"snapmoth-both.exe", user},
                                  {HKEY_LOCAL_MACHINE, L"snapmoth-both.exe", machine}};
    const AppPathsEntry machineEntry(HKEY_LOCAL_MACHINE, L"snapmoth-machine.exe", machineOnly);
    const AppPathsEntry quotedEntry(HKEY_CURRENT_USER, L"snapmoth-quoted.exe", L"\"" + quoted + L"\" /open");
    const AppPathsEntry staleEntry(HKEY_CURRENT_USER, L"snapmoth-stale.exe", base + L"\\user\\gone.exe");
    const AppPathsEntry variableEntry(HKEY_CURRENT_USER, L"snapmoth-variable.exe",
                                      L"%SNAPMOTH_TEST_FOLDER%\\snapmoth-variable.exe", REG_EXPAND_SZ);
    const Variable variable(L"SNAPMOTH_TEST_FOLDER", base + L"\\user");
    std::ofstream(folder / L"user" / L"snapmoth-variable.exe") << "MZ";
    const Variable path(L"PATH", base + L"\\on path;" + _wgetenv(L"PATH"));
    const CurrentDirectory current(base + L"\\here");

    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const struct {
        const char* what;
        std::wstring program;
        std::wstring resolved;
    } cases[] = {
        {"a full path, as it is", machineOnly, machineOnly},
        {"a full path to nothing", base + L"\\user\\gone.exe", L""},
        {"in the current directory, where the existence test looks", L"snapmoth-here.exe", here},
        {"the user's App Paths entry before the machine's", L"snapmoth-both.exe", user},
        {"the name in capitals", L"SNAPMOTH-BOTH.EXE", user},
        {"the machine's App Paths entry", L"snapmoth-machine.exe", machineOnly},
        {"an entry written as a quoted command", L"snapmoth-quoted.exe", quoted},
        {"an entry naming a missing file gives way to the search path", L"snapmoth-stale.exe",
         base + L"\\on path\\snapmoth-stale.exe"},
        {"an entry's variables stay unexpanded", L"snapmoth-variable.exe", base + L"\\on path\\snapmoth-variable.exe"},
        {"on the search path", L"snapmoth-path.exe", onPath},
        {"on the search path, .exe added", L"snapmoth-path", onPath},
        {"the system's own program", L"notepad.exe", std::wstring(system) + L"\\notepad.exe"},
        {"a folder of that name is no program", L"snapmoth-folder.exe", L""},
        {"nowhere", L"snapmoth-nowhere.exe", L""},
        {"nothing", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lower(ResolveProgram(c.program)), lower(c.resolved));
    }
}

}  // namespace
}  // namespace snapmoth
