#include "hotkeys/key_names.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace snapmoth {
namespace {

struct NameCase {
    std::int16_t code;
    const wchar_t* name;
};

constexpr NameCase kNameCases[] = {
    {0, L""},           {1, L"Left mouse button"}, {4, L"Middle mouse button"}, {5, L""},
    {13, L"ENTER"},     {108, L"ENTER (pad)"},     {42, L"PRINT SCREEN"},        {44, L"SNAPSHOT"},
    {47, L"HELP"},      {48, L"0"},                {57, L"9"},                   {58, L""},
    {64, L""},          {65, L"A"},                {77, L"M"},                   {90, L"Z"},
    {91, L""},          {95, L""},                 {96, L"0"},                   {105, L"9"},
    {106, L"MULTIPLICATION SIGN (*)"},             {110, L"DECIMAL POINT(.)"},   {111, L"DIVISION SIGN (/)"},
    {112, L"F1"},       {116, L"F5"},              {121, L"F10"},                {127, L"F16"},
    {128, L""},         {143, L""},                {144, L"NUM LOCK"},           {145, L""},
    {255, L""},         {-1, L""},                 {std::numeric_limits<std::int16_t>::min(), L""},
    {std::numeric_limits<std::int16_t>::max(), L""},
};

TEST(KeyName, KnownRowsAndBoundaries) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        EXPECT_EQ(std::wstring(KeyName(c.code)), c.name);
    }
}

TEST(KeyName, OnlyTheListedCodesHaveNames) {
    // 37 single keys, two digit rows, the alphabet and F1 to F16.
    int named = 0;
    for (int code = std::numeric_limits<std::int16_t>::min(); code <= std::numeric_limits<std::int16_t>::max(); ++code) {
        if (!KeyName(static_cast<std::int16_t>(code)).empty()) ++named;
    }
    EXPECT_EQ(named, 37 + 10 + 10 + 26 + 16);
}

struct PresetCase {
    int index;
    std::int16_t code;
    const wchar_t* name;
};

constexpr PresetCase kPresetCases[] = {
    {1, 36, L"HOME"},     {2, 3, L"CANCEL"},  {3, 8, L"BACKSPACE"}, {4, 9, L"TAB"},
    {5, 16, L"SHIFT"},    {6, 17, L"CTRL"},   {7, 19, L"PAUSE"},    {8, 27, L"ESC"},
    {9, 32, L"SPACEBAR"}, {10, 35, L"END"},   {11, 33, L"PAGE UP"}, {12, 34, L"PAGE DOWN"},
    {0, 0, L""},          {13, 0, L""},       {-1, 0, L""},
};

TEST(PresetKeyCode, EveryPresetAndItsName) {
    static_assert(kPresetCount == 12);
    for (const PresetCase& c : kPresetCases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.index);
        EXPECT_EQ(PresetKeyCode(c.index), c.code);
        EXPECT_EQ(std::wstring(KeyName(PresetKeyCode(c.index))), c.name);
    }
}

}  // namespace
}  // namespace snapmoth
