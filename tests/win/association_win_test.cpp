// The discovery of the image and video programs through the shell's associations, set up for
// each case in the registry's classes (and put back as they were afterwards).
#include "viewers/association_win.h"

#include "app/handles_win.h"
#include "app/settings_win.h"

#include "scratch_folder.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

// Wine's HKEY_CLASSES_ROOT is HKLM\Software\Classes alone: associations written under
// HKCU\Software\Classes are not seen by the shell there.
constexpr const wchar_t* kProgId = L"SnapmothTest.viewer";
constexpr const wchar_t* kSaved = L"Software\\SnapmothTest\\Saved";

struct KeyRef {
    HKEY root;
    std::wstring path;
};

bool keyExists(const KeyRef& key) {
    UniqueKey opened;
    return RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
}

void copyTree(const KeyRef& from, const KeyRef& to) {
    UniqueKey source, target;
    ASSERT_EQ(RegOpenKeyExW(from.root, from.path.c_str(), 0, KEY_READ, source.put()), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(to.root, to.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, target.put(), nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCopyTreeW(source.get(), nullptr, target.get()), ERROR_SUCCESS);
}

void setDefaultValue(const KeyRef& where, const std::wstring& text) {
    UniqueKey key;
    ASSERT_EQ(RegCreateKeyExW(where.root, where.path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// Moves the keys out of the way for the test and puts them back as they were at its end.
class SavedKeys {
public:
    explicit SavedKeys(std::vector<KeyRef> keys) : keys_(std::move(keys)) {
        RegDeleteTreeW(HKEY_CURRENT_USER, kSaved);
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (keyExists(keys_[i])) copyTree(keys_[i], saved(i));
        }
        clear();
    }
    ~SavedKeys() {
        clear();
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (keyExists(saved(i))) copyTree(saved(i), keys_[i]);
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\SnapmothTest");
    }
    SavedKeys(const SavedKeys&) = delete;
    SavedKeys& operator=(const SavedKeys&) = delete;

    void clear() const {
        for (const KeyRef& key : keys_) RegDeleteTreeW(key.root, key.path.c_str());
    }

private:
    static KeyRef saved(std::size_t i) { return {HKEY_CURRENT_USER, std::wstring(kSaved) + L"\\" + std::to_wstring(i)}; }
    std::vector<KeyRef> keys_;
};

// Files of the extension open with this command line.
void associate(const std::wstring& extension, const std::wstring& command) {
    setDefaultValue({HKEY_CLASSES_ROOT, extension}, kProgId);
    setDefaultValue({HKEY_CLASSES_ROOT, std::wstring(kProgId) + L"\\shell\\open\\command"}, command);
}

struct Program {
    const char* what;
    const wchar_t* file;      // created in the test folder; nullptr: no association at all
    const wchar_t* command;   // the association's command line, %s standing for the file's path
    const wchar_t* expected;  // what the discovery returns; %s standing for the file's path
};

std::wstring fill(const wchar_t* pattern, const std::wstring& path) {
    std::wstring text(pattern);
    if (const std::size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, path);
    return text;
}

class DefaultProgramTest : public testing::Test {
protected:
    // Sets up the association of the case and returns the path its expected text names.
    std::wstring arrange(const std::wstring& extension, const Program& c) {
        if (!c.file) return {};
        const std::filesystem::path file = folder_ / c.file;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "MZ";
        associate(extension, fill(c.command, file.wstring()));
        return file.wstring();
    }

    // Nothing but the folder's own files: no probe left behind.
    std::vector<std::wstring> probesLeft() const {
        std::vector<std::wstring> left;
        for (const auto* name : {L"tempbmp.bmp", L"tempavi.avi"}) {
            if (std::filesystem::exists(folder_ / name)) left.push_back(name);
        }
        return left;
    }

    // A blank in the folder: the probe's path goes to the shell unquoted.
    ScratchFolder folder_{L"snapmoth default program"};
    Settings values_;
    modRegistre::RegistrySettingsStore store_;
    StoredSettings settings_{values_, store_};
    SavedKeys saved_{{{HKEY_CLASSES_ROOT, L".bmp"},
                     {HKEY_CLASSES_ROOT, L".avi"},
                     {HKEY_CLASSES_ROOT, kProgId},
                     {HKEY_CURRENT_USER, std::wstring(kSettingsKey)}}};
};

constexpr const wchar_t* kBefore = L"C:\\nowhere\\before.exe";

// Which program a case looks for: its probe's extension, the discovery, and where it keeps what it
// found.
struct Kind {
    const wchar_t* extension;
    const wchar_t* probe;
    std::wstring (*discover)(std::wstring_view tempDir, StoredSettings& settings);
    std::wstring Settings::*program;
    const wchar_t* valueName;
};
constexpr Kind kImage{L".bmp", L"tempbmp.bmp", DefaultImageProgram, &Settings::ImageProgram, L"PrgImg"};
constexpr Kind kVideo{L".avi", L"tempavi.avi", DefaultVideoProgram, &Settings::VideoProgram, L"PrgVideo"};

struct DiscoveryCase {
    const Kind& kind;
    Program program;
};

TEST_F(DefaultProgramTest, FindsTheProgramForBitmapsAndAviFilesAndKeepsIt) {
    const DiscoveryCase cases[] = {
        {kImage, {"bitmaps: a program by its full path", L"viewer.exe", L"\"%s\" \"%1\"", L"%s"}},
        {kImage, {"bitmaps: a program in a folder with blanks", L"my viewers\\image viewer.exe", L"\"%s\" %1", L"%s"}},
        {kImage, {"bitmaps: a viewer in a DLL, its name in capitals", L"SHIMGVW.DLL", L"\"%s\" %1", L"mspaint.exe"}},
        {kImage, {"bitmaps: no association", nullptr, nullptr, L""}},
        {kVideo, {"videos: a program by its full path", L"player.exe", L"\"%s\" \"%1\"", L"%s"}},
        {kVideo, {"videos: a player in a DLL is kept", L"my players\\PLAYER.DLL", L"\"%s\" %1", L"%s"}},
        {kVideo, {"videos: no association", nullptr, nullptr, L""}},
    };
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.program.what);
        saved_.clear();
        const std::wstring file = arrange(c.kind.extension, c.program);
        // A probe from an earlier run is replaced, then removed.
        std::ofstream(folder_ / c.kind.probe) << "an older probe";
        modRegistre::CreateSettingsKey(kSettingsKey);
        modRegistre::WriteSetting(kSettingsKey, c.kind.valueName, kBefore);
        values_.*c.kind.program = kBefore;

        const std::wstring found = c.kind.discover(folder_.wstring(), settings_);

        const std::wstring expected = fill(c.program.expected, file);
        EXPECT_EQ(found, expected);
        const std::wstring kept = expected.empty() ? kBefore : expected;
        EXPECT_EQ(values_.*c.kind.program, kept);
        EXPECT_EQ(modRegistre::ReadSetting(kSettingsKey, c.kind.valueName), kept);
        EXPECT_EQ(probesLeft(), std::vector<std::wstring>{});
    }
}

}  // namespace
}  // namespace snapmoth
