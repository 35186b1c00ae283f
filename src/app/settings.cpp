#include "app/settings.h"

#include "app/numeric_text.h"
#include "app/temp_files.h"

#include <algorithm>
#include <optional>

namespace snapmoth {
namespace {

bool applyInt16(std::wstring_view text, std::int16_t& target) {
    const std::optional<std::int16_t> number = ToInt16(text);
    if (!number) return false;
    target = *number;
    return true;
}

bool applyBoolean(std::wstring_view text, bool& target) {
    const std::optional<DecimalText> number = ParseDecimalText(text);
    if (!number) return false;
    target = !number->isZero();
    return true;
}

bool applyProgram(std::wstring_view text, std::wstring& target) {
    if (text.empty()) return false;
    target = text;
    return true;
}

}  // namespace

const std::array<SettingRule, kSettingCount> kSettingRules = {{
    {Setting::HotKey, L"HotKey", L"36", [](std::wstring_view t, Settings& s) { return applyInt16(t, s.ImageKeyCode); }},
    {Setting::VideoKey, L"VideoKey", L"35",
     [](std::wstring_view t, Settings& s) { return applyInt16(t, s.VideoKeyCode); }},
    {Setting::Window, L"Window", L"1",
     [](std::wstring_view t, Settings& s) { return applyBoolean(t, s.ActiveWindowMode); }},
    // Only the two languages of the text table are usable: any other number would leave every
    // caption blank.
    {Setting::Lng, L"Lng", L"2",
     [](std::wstring_view t, Settings& s) {
         const std::optional<std::int16_t> n = ToInt16(t);
         if (!n || (*n != kFrench && *n != kEnglish)) return false;
         s.LanguageNumber = *n;
         return true;
     }},
    {Setting::Main, L"Main", L"1", [](std::wstring_view t, Settings& s) { return applyBoolean(t, s.ShowAtStart); }},
    {Setting::PrgImg, L"PrgImg", L"Mspaint.exe",
     [](std::wstring_view t, Settings& s) { return applyProgram(t, s.ImageProgram); }},
    {Setting::PrgVideo, L"PrgVideo", L"wmplayer.exe",
     [](std::wstring_view t, Settings& s) { return applyProgram(t, s.VideoProgram); }},
    // Only an index of the extension list is usable, so a capture file always has an extension.
    {Setting::FormatImg, L"FormatImg", L"0",
     [](std::wstring_view t, Settings& s) {
         const std::optional<std::int16_t> n = ToInt16(t);
         if (!n || *n < 0 || *n >= kImageFormatCount) return false;
         s.ImageFormat = *n;
         return true;
     }},
}};

const SettingRule& RuleOf(Setting setting) { return *std::ranges::find(kSettingRules, setting, &SettingRule::setting); }

Settings LoadSettings(SettingsStore& store) {
    Settings settings;
    for (const SettingRule& rule : kSettingRules) {
        const std::wstring text = store.read(rule.name);
        if (!rule.apply(text, settings)) {
            rule.apply(rule.defaultText, settings);
            store.writeDefault(rule.name, rule.defaultText);
        }
    }
    return settings;
}

std::wstring SettingText(std::int32_t number) { return std::to_wstring(number); }

bool StoredSettings::set(Setting setting, std::wstring_view text) {
    const SettingRule& rule = RuleOf(setting);
    if (!rule.apply(text, values_)) return false;
    store_.write(rule.name, text);
    return true;
}

}  // namespace snapmoth
