#include "app/settings_win.h"

#include "app/handles_win.h"
#include "app/registry_value.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace snapmoth::modRegistre {
namespace {

UniqueKey openKey(std::wstring_view keyPath, REGSAM access) {
    UniqueKey key;
    RegOpenKeyExW(HKEY_CURRENT_USER, std::wstring(keyPath).c_str(), 0, access, key.put());
    return key;
}

// Type and size first, then the data; any failure leaves the value missing.
std::optional<std::wstring> QueryValueOnKey(HKEY key, std::wstring_view valueName) {
    if (!key) return std::nullopt;
    const std::wstring name(valueName);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    if (type != kRegSz && type != kRegDword) return std::nullopt;
    std::vector<std::uint8_t> data(size);
    if (size > 0 && RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return SettingTextFromRegistry(type, data);
}

}  // namespace

std::wstring ReadSetting(std::wstring_view keyPath, std::wstring_view valueName) {
    const UniqueKey key = openKey(keyPath, KEY_QUERY_VALUE);
    return QueryValueOnKey(key.get(), valueName).value_or(std::wstring{});
}

void WriteSetting(std::wstring_view keyPath, std::wstring_view valueName, std::wstring_view text) {
    const UniqueKey key = openKey(keyPath, KEY_SET_VALUE);
    if (!key) return;
    const std::wstring data(text);
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    RegSetValueExW(key.get(), std::wstring(valueName).c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(data.c_str()), bytes);
}

void CreateSettingsKey(std::wstring_view keyPath) {
    constexpr REGSAM kAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS |
                               KEY_NOTIFY | KEY_CREATE_LINK;
    UniqueKey key;
    RegCreateKeyExW(HKEY_CURRENT_USER, std::wstring(keyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess,
                    nullptr, key.put(), nullptr);
}

std::wstring RegistrySettingsStore::read(std::wstring_view name) { return ReadSetting(kSettingsKey, name); }

void RegistrySettingsStore::write(std::wstring_view name, std::wstring_view text) {
    WriteSetting(kSettingsKey, name, text);
}

void RegistrySettingsStore::writeDefault(std::wstring_view name, std::wstring_view text) {
    std::wstring subkey(kSettingsKey);
    subkey += L'\\';
    subkey += name;
    CreateSettingsKey(subkey);
    WriteSetting(kSettingsKey, name, text);
}

}  // namespace snapmoth::modRegistre
