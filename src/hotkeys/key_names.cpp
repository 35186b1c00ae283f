#include "hotkeys/key_names.h"

#include <array>

namespace snapmoth {
namespace {

constexpr std::int16_t kLastNamedCode = 144;

struct NamedKey {
    std::int16_t code;
    std::wstring_view name;
};

constexpr NamedKey kNamedKeys[] = {
    {1, L"Left mouse button"},   {2, L"Right mouse button"},
    {3, L"CANCEL"},              {4, L"Middle mouse button"},
    {8, L"BACKSPACE"},           {9, L"TAB"},
    {12, L"CLEAR"},              {13, L"ENTER"},
    {16, L"SHIFT"},              {17, L"CTRL"},
    {18, L"MENU"},               {19, L"PAUSE"},
    {20, L"CAPS LOCK"},          {27, L"ESC"},
    {32, L"SPACEBAR"},           {33, L"PAGE UP"},
    {34, L"PAGE DOWN"},          {35, L"END"},
    {36, L"HOME"},               {37, L"LEFT ARROW"},
    {38, L"UP ARROW"},           {39, L"RIGHT ARROW"},
    {40, L"DOWN ARROW"},         {41, L"SELECT"},
    {42, L"PRINT SCREEN"},       {43, L"EXECUTE"},
    {44, L"SNAPSHOT"},           {45, L"INS"},
    {46, L"DEL"},                {47, L"HELP"},
    {106, L"MULTIPLICATION SIGN (*)"},
    {107, L"PLUS SIGN (+)"},
    {108, L"ENTER (pad)"},
    {109, L"MINUS SIGN (-)"},
    {110, L"DECIMAL POINT(.)"},
    {111, L"DIVISION SIGN (/)"},
    {144, L"NUM LOCK"},
};

constexpr std::wstring_view kDigits = L"0123456789";
constexpr std::wstring_view kLetters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::wstring_view kFunctionKeys[] = {
    L"F1", L"F2",  L"F3",  L"F4",  L"F5",  L"F6",  L"F7",  L"F8",
    L"F9", L"F10", L"F11", L"F12", L"F13", L"F14", L"F15", L"F16",
};

// Consecutive codes named by one character each. The keypad digits carry the same names as the
// digits of the main row.
struct CharacterRun {
    std::int16_t firstCode;
    std::wstring_view characters;
};

constexpr CharacterRun kCharacterRuns[] = {{48, kDigits}, {65, kLetters}, {96, kDigits}};
constexpr std::int16_t kFirstFunctionKey = 112;

constexpr std::array<std::wstring_view, kLastNamedCode + 1> BuildKeyNames() {
    std::array<std::wstring_view, kLastNamedCode + 1> names{};
    for (const NamedKey& key : kNamedKeys) names[key.code] = key.name;
    for (const CharacterRun& run : kCharacterRuns) {
        for (std::size_t i = 0; i < run.characters.size(); ++i) names[run.firstCode + i] = run.characters.substr(i, 1);
    }
    for (std::size_t i = 0; i < std::size(kFunctionKeys); ++i) names[kFirstFunctionKey + i] = kFunctionKeys[i];
    return names;
}

constexpr std::array<std::wstring_view, kLastNamedCode + 1> kKeyNames = BuildKeyNames();

constexpr std::array<std::int16_t, kPresetCount> kPresetKeyCodes = {36, 3, 8, 9, 16, 17, 19, 27, 32, 35, 33, 34};

}  // namespace

std::wstring_view KeyName(std::int16_t code) {
    if (code < 0 || code > kLastNamedCode) return {};
    return kKeyNames[static_cast<std::size_t>(code)];
}

std::int16_t PresetKeyCode(int index) {
    if (index < 1 || index > kPresetCount) return 0;
    return kPresetKeyCodes[static_cast<std::size_t>(index - 1)];
}

}  // namespace snapmoth
