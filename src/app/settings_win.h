// The settings store: text values under HKEY_CURRENT_USER. Failures are silent by design: a
// value that cannot be read is empty, a write that cannot be made is lost.
#pragma once

#include "app/settings.h"

#include <string>
#include <string_view>

namespace snapmoth::modRegistre {

// The value as setting text: a REG_SZ's text, a REG_DWORD's decimal number; empty when the key
// or the value is missing, or the value has another type.
std::wstring ReadSetting(std::wstring_view keyPath, std::wstring_view valueName);

// Writes the text as REG_SZ, its terminating NUL counted in the data size.
void WriteSetting(std::wstring_view keyPath, std::wstring_view valueName, std::wstring_view text);

// Creates the key and any missing parents under HKEY_CURRENT_USER.
void CreateSettingsKey(std::wstring_view keyPath);

// The program's own settings key.
class RegistrySettingsStore final : public SettingsStore {
public:
    std::wstring read(std::wstring_view name) override;
    void write(std::wstring_view name, std::wstring_view text) override;
    void writeDefault(std::wstring_view name, std::wstring_view text) override;
};

}  // namespace snapmoth::modRegistre
