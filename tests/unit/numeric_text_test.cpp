#include "app/numeric_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace snapmoth {
namespace {

struct Int16Case {
    const wchar_t* text;
    std::optional<std::int16_t> expected;
};

constexpr Int16Case kInt16Cases[] = {
    {L"36", 36},          {L" 36 ", 36},       {L"\t-5", -5},       {L"+7", 7},
    {L"2.5", 2},          {L" 3.5 ", 4},       {L"-2.5", -2},       {L"-3.5", -4},
    {L"2.51", 3},         {L"2.4999", 2},      {L"0.5", 0},         {L"1.5", 2},
    {L".5", 0},           {L"7.", 7},          {L"007", 7},         {L"-0", 0},
    {L"32767", 32767},    {L"-32768", -32768}, {L"32767.5", std::nullopt},
    {L"32768", std::nullopt}, {L"70000", std::nullopt}, {L"-32769", std::nullopt},
    {L"99999999999999999999", std::nullopt},
    {L"", std::nullopt},  {L" ", std::nullopt}, {L"abc", std::nullopt}, {L"1a", std::nullopt},
    {L"1 2", std::nullopt}, {L"+", std::nullopt}, {L".", std::nullopt}, {L"1.2.3", std::nullopt},
    {L"- 5", std::nullopt}, {L"1e3", std::nullopt}, {L"0x10", std::nullopt},
};

TEST(NumericText, ConvertsToInt16RoundingHalfToEven) {
    for (const Int16Case& c : kInt16Cases) {
        SCOPED_TRACE(testing::Message() << "text \"" << std::wstring(c.text) << "\"");
        EXPECT_EQ(ToInt16(c.text), c.expected);
    }
}

TEST(NumericText, ZeroIsRecognisedInAnySpelling) {
    for (const wchar_t* zero : {L"0", L"-0", L"0.000", L".0", L" 000 "}) {
        SCOPED_TRACE(testing::Message() << "text \"" << std::wstring(zero) << "\"");
        const auto number = ParseDecimalText(zero);
        ASSERT_TRUE(number.has_value());
        EXPECT_TRUE(number->isZero());
    }
    EXPECT_FALSE(ParseDecimalText(L"0.01")->isZero());
    EXPECT_FALSE(ParseDecimalText(L"70000")->isZero());
}

}  // namespace
}  // namespace snapmoth
