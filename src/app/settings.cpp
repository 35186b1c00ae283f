#include "app/settings.h"

#include "app/numeric_text.h"
#include "capture/image_file.h"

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

const std::array<SettingRule, 8> kSettingRules = {{
    {L"HotKey", L"36", [](std::wstring_view t, Settings& s) { return applyInt16(t, s.ImageKeyCode); }},
    {L"VideoKey", L"35", [](std::wstring_view t, Settings& s) { return applyInt16(t, s.VideoKeyCode); }},
    {L"Window", L"1", [](std::wstring_view t, Settings& s) { return applyBoolean(t, s.ActiveWindowMode); }},
    // Only the two languages of the text table are usable: any other number would leave every
    // caption blank.
    {L"Lng", L"2",
     [](std::wstring_view t, Settings& s) {
         const std::optional<std::int16_t> n = ToInt16(t);
         if (!n || (*n != kFrench && *n != kEnglish)) return false;
         s.LanguageNumber = *n;
         return true;
     }},
    {L"Main", L"1", [](std::wstring_view t, Settings& s) { return applyBoolean(t, s.ShowAtStart); }},
    {L"PrgImg", L"Mspaint.exe", [](std::wstring_view t, Settings& s) { return applyProgram(t, s.ImageProgram); }},
    {L"PrgVideo", L"wmplayer.exe", [](std::wstring_view t, Settings& s) { return applyProgram(t, s.VideoProgram); }},
    // Only an index of the extension list is usable, so a capture file always has an extension.
    {L"FormatImg", L"0",
     [](std::wstring_view t, Settings& s) {
         const std::optional<std::int16_t> n = ToInt16(t);
         if (!n || *n < 0 || *n >= kImageFormatCount) return false;
         s.ImageFormat = *n;
         return true;
     }},
}};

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

}  // namespace snapmoth
