// The settings store against the real registry (Wine's): how each stored form reads, the exact
// bytes a write leaves, and key creation. Works in a scratch key of its own.
#include "app/settings_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const wchar_t* kScratchRoot = L"Software\\SnapmothTest";
constexpr const wchar_t* kScratch = L"Software\\SnapmothTest\\Settings";

Bytes wideSz(std::wstring_view text) {
    Bytes out;
    for (const wchar_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xff));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.insert(out.end(), {0, 0});
    return out;
}

Bytes dwordBytes(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 24)};
}

bool keyExists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Writes exactly these bytes: RegSetValueExW adds a NUL to a string whose next character is a
// NUL, so the buffer carries non-NUL bytes past the data.
void setRaw(const wchar_t* keyPath, const wchar_t* name, DWORD type, const Bytes& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    Bytes buffer(data);
    buffer.insert(buffer.end(), {0xff, 0xff, 0xff, 0xff});
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, buffer.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

struct Stored {
    DWORD type = 0;
    Bytes data;
};

// The value as the wide or the ANSI query returns it.
std::optional<Stored> query(const wchar_t* keyPath, const wchar_t* name, bool ansi = false) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
    const std::string ansiName(name, name + std::wcslen(name));  // the names here are ASCII
    Stored stored;
    DWORD size = 0;
    LONG rc = ansi ? RegQueryValueExA(key, ansiName.c_str(), nullptr, &stored.type, nullptr, &size)
                   : RegQueryValueExW(key, name, nullptr, &stored.type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        stored.data.resize(size);
        rc = ansi ? RegQueryValueExA(key, ansiName.c_str(), nullptr, &stored.type, stored.data.data(), &size)
                  : RegQueryValueExW(key, name, nullptr, &stored.type, stored.data.data(), &size);
        stored.data.resize(size);
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    return stored;
}

class ModRegistreTest : public testing::Test {
protected:
    void SetUp() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kScratchRoot);
        modRegistre::CreateSettingsKey(kScratch);
        ASSERT_TRUE(keyExists(kScratch));
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kScratchRoot); }
};

TEST_F(ModRegistreTest, ReadSettingTurnsEachStoredFormIntoText) {
    const std::wstring longText(32767, L'7');  // 64 KB of UTF-16: no fixed buffer may cut it
    const struct {
        const char* what;
        DWORD type;
        Bytes data;
        std::wstring expected;
    } cases[] = {
        {"REG_SZ", REG_SZ, wideSz(L"36"), L"36"},
        {"REG_SZ with blanks and a path", REG_SZ, wideSz(L" C:\\Program Files\\x.exe "),
         L" C:\\Program Files\\x.exe "},
        {"REG_SZ of 64 KB", REG_SZ, wideSz(longText), longText},
        {"REG_SZ outside ASCII", REG_SZ, wideSz(L"Caf\u00e9.exe"), L"Caf\u00e9.exe"},
        {"REG_DWORD as its decimal text", REG_DWORD, dwordBytes(65), L"65"},
        {"REG_DWORD zero", REG_DWORD, dwordBytes(0), L"0"},
        {"REG_DWORD is signed", REG_DWORD, dwordBytes(0xffffffffu), L"-1"},
        {"REG_EXPAND_SZ reads as missing", REG_EXPAND_SZ, wideSz(L"36"), L""},
        {"REG_BINARY reads as missing", REG_BINARY, {0x33, 0x36, 0x00}, L""},
        {"REG_MULTI_SZ reads as missing", REG_MULTI_SZ, {'3', 0, '6', 0, 0, 0, 0, 0}, L""},
        {"REG_SZ with no data reads as missing", REG_SZ, {}, L""},
        {"REG_SZ of just a NUL is the empty text", REG_SZ, {0, 0}, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setRaw(kScratch, L"Value", c.type, c.data);
        ASSERT_EQ(query(kScratch, L"Value")->data, c.data) << "the value was not stored as meant";
        EXPECT_EQ(modRegistre::ReadSetting(kScratch, L"Value"), c.expected);
    }
}

TEST_F(ModRegistreTest, ReadSettingOfAMissingValueOrKeyIsEmpty) {
    setRaw(kScratch, L"Other", REG_SZ, wideSz(L"36"));
    EXPECT_EQ(modRegistre::ReadSetting(kScratch, L"Value"), L"");
    EXPECT_EQ(modRegistre::ReadSetting(L"Software\\SnapmothTest\\Nowhere", L"Other"), L"");
    EXPECT_EQ(modRegistre::ReadSetting(kScratch, L"Other"), L"36");
}

TEST_F(ModRegistreTest, WriteSettingStoresTextWithOneCountedNul) {
    const struct {
        const char* what;
        std::wstring text;
        Bytes ansi;  // what the ANSI query returns
    } cases[] = {
        {"a number", L"36", {0x33, 0x36, 0x00}},
        {"the empty text", L"", {0x00}},
        {"a program path", L"C:\\Program Files\\Viewer\\v.exe",
         {'C', ':', '\\', 'P', 'r', 'o', 'g', 'r', 'a', 'm', ' ', 'F', 'i', 'l', 'e', 's', '\\', 'V', 'i', 'e', 'w',
          'e', 'r', '\\', 'v', '.', 'e', 'x', 'e', 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Over a value of another type and length, which the write must replace entirely.
        setRaw(kScratch, L"Value", REG_DWORD, dwordBytes(12345678));
        modRegistre::WriteSetting(kScratch, L"Value", c.text);
        const std::optional<Stored> wide = query(kScratch, L"Value");
        ASSERT_TRUE(wide);
        EXPECT_EQ(wide->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(wide->data.size(), (c.text.size() + 1) * 2);
        EXPECT_EQ(wide->data, wideSz(c.text));
        const std::optional<Stored> ansi = query(kScratch, L"Value", true);
        ASSERT_TRUE(ansi);
        EXPECT_EQ(ansi->data, c.ansi);
        EXPECT_EQ(modRegistre::ReadSetting(kScratch, L"Value"), c.text);
    }
}

TEST_F(ModRegistreTest, WriteSettingToAMissingKeyIsLostWithoutCreatingIt) {
    modRegistre::WriteSetting(L"Software\\SnapmothTest\\Nowhere", L"Value", L"36");
    EXPECT_FALSE(keyExists(L"Software\\SnapmothTest\\Nowhere"));
}

TEST_F(ModRegistreTest, CreateSettingsKeyCreatesMissingParentsAndKeepsExistingValues) {
    modRegistre::CreateSettingsKey(L"Software\\SnapmothTest\\A\\B\\C");
    EXPECT_TRUE(keyExists(L"Software\\SnapmothTest\\A\\B\\C"));

    setRaw(L"Software\\SnapmothTest\\A", L"Value", REG_SZ, wideSz(L"1"));
    modRegistre::CreateSettingsKey(L"Software\\SnapmothTest\\A");
    EXPECT_EQ(modRegistre::ReadSetting(L"Software\\SnapmothTest\\A", L"Value"), L"1");
    EXPECT_TRUE(keyExists(L"Software\\SnapmothTest\\A\\B\\C"));
}

}  // namespace
}  // namespace snapmoth
