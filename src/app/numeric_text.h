// The reading of numbers stored as text: what counts as a number, and its conversion to a
// 16-bit integer the way the stored settings have always been read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace snapmoth {

// A decimal number written out in full: blanks around it, an optional sign, digits with an
// optional fractional part ("12", " -3 ", "+2.5", ".5", "7."). Nothing else is a number.
struct DecimalText {
    bool negative = false;
    std::wstring_view integerDigits;   // without leading zeros
    std::wstring_view fractionDigits;

    bool isZero() const;
};

std::optional<DecimalText> ParseDecimalText(std::wstring_view text);

// The number rounded to the nearest integer, an exact half going to the even neighbour
// (2.5 gives 2, 3.5 gives 4); nothing when the text is no number or the result does not fit.
std::optional<std::int16_t> ToInt16(std::wstring_view text);

}  // namespace snapmoth
