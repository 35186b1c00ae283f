// The eight user settings: their names, defaults and what makes a stored text usable, in one
// table that start-up, the handlers that change a setting and the tests all read. Nothing outside
// this table spells a value's name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace snapmoth {

inline constexpr std::wstring_view kSettingsKey = L"Software\\Orvelin\\Snapmoth\\Settings";

inline constexpr std::int16_t kFrench = 1;
inline constexpr std::int16_t kEnglish = 2;

// What start-up fills from the store.
struct Settings {
    std::int16_t ImageKeyCode = 0;
    std::int16_t VideoKeyCode = 0;
    bool ActiveWindowMode = false;
    std::int16_t LanguageNumber = 0;
    bool ShowAtStart = false;
    std::wstring ImageProgram;
    std::wstring VideoProgram;
    std::int16_t ImageFormat = 0;
};

// In the order start-up reads them.
enum class Setting { HotKey, VideoKey, Window, Lng, Main, PrgImg, PrgVideo, FormatImg };
inline constexpr std::size_t kSettingCount = 8;

// The settings as stored text values under kSettingsKey.
class SettingsStore {
public:
    // The value as text; empty when it is missing or unreadable.
    virtual std::wstring read(std::wstring_view name) = 0;
    // Stores the text as the value (REG_SZ).
    virtual void write(std::wstring_view name, std::wstring_view text) = 0;
    // Puts a default in place: its own empty subkey first, then the value.
    virtual void writeDefault(std::wstring_view name, std::wstring_view text) = 0;

protected:
    ~SettingsStore() = default;
};

struct SettingRule {
    Setting setting;
    std::wstring_view name;
    std::wstring_view defaultText;
    // Sets the setting from the text and says whether the text was usable.
    bool (*apply)(std::wstring_view text, Settings& settings);
};

extern const std::array<SettingRule, kSettingCount> kSettingRules;
const SettingRule& RuleOf(Setting setting);

// Reads every setting in order; an unusable one gets its default, in memory and in the store.
Settings LoadSettings(SettingsStore& store);

// How a number or a Boolean is stored.
std::wstring SettingText(std::int32_t number);
inline std::wstring SettingText(bool flag) { return flag ? L"1" : L"0"; }

// The settings while the program runs, and the only way they change: a change goes to memory and
// to the store at once, as the text the store keeps, so the two never disagree. A text the table
// finds unusable changes neither (false).
class StoredSettings {
public:
    StoredSettings(Settings& values, SettingsStore& store) : values_(values), store_(store) {}

    bool set(Setting setting, std::wstring_view text);
    bool set(Setting setting, const wchar_t* text) { return set(setting, std::wstring_view(text)); }
    bool set(Setting setting, bool flag) { return set(setting, SettingText(flag)); }
    bool set(Setting setting, std::int32_t number) { return set(setting, SettingText(number)); }

private:
    Settings& values_;
    SettingsStore& store_;
};

}  // namespace snapmoth
