#include "app/numeric_text.h"

#include <algorithm>

namespace snapmoth {
namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

std::wstring_view trimBlanks(std::wstring_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::size_t countDigits(std::wstring_view s) {
    return static_cast<std::size_t>(std::find_if_not(s.begin(), s.end(), isDigit) - s.begin());
}

}  // namespace

bool DecimalText::isZero() const {
    return integerDigits.empty() && fractionDigits.find_first_not_of(L'0') == std::wstring_view::npos;
}

std::optional<DecimalText> ParseDecimalText(std::wstring_view text) {
    std::wstring_view s = trimBlanks(text);
    DecimalText number;
    if (!s.empty() && (s.front() == L'+' || s.front() == L'-')) {
        number.negative = s.front() == L'-';
        s.remove_prefix(1);
    }
    const std::size_t intLength = countDigits(s);
    std::wstring_view integerPart = s.substr(0, intLength);
    s.remove_prefix(intLength);
    std::wstring_view fractionPart;
    if (!s.empty() && s.front() == L'.') {
        s.remove_prefix(1);
        fractionPart = s.substr(0, countDigits(s));
        s.remove_prefix(fractionPart.size());
    }
    if (!s.empty() || (integerPart.empty() && fractionPart.empty())) return std::nullopt;

    const std::size_t firstSignificant = integerPart.find_first_not_of(L'0');
    number.integerDigits =
        firstSignificant == std::wstring_view::npos ? std::wstring_view{} : integerPart.substr(firstSignificant);
    number.fractionDigits = fractionPart;
    return number;
}

std::optional<std::int16_t> ToInt16(std::wstring_view text) {
    const std::optional<DecimalText> number = ParseDecimalText(text);
    if (!number) return std::nullopt;
    // Anything longer than six digits is out of range whatever it rounds to.
    if (number->integerDigits.size() > 6) return std::nullopt;

    std::int32_t magnitude = 0;
    for (wchar_t c : number->integerDigits) magnitude = magnitude * 10 + (c - L'0');

    // Round half to even, exactly, from the digits themselves.
    const std::wstring_view fraction = number->fractionDigits;
    if (!fraction.empty()) {
        const bool aboveHalf = fraction[0] > L'5' ||
            (fraction[0] == L'5' && fraction.find_first_not_of(L'0', 1) != std::wstring_view::npos);
        const bool exactHalf = fraction[0] == L'5' && !aboveHalf;
        if (aboveHalf || (exactHalf && magnitude % 2 != 0)) ++magnitude;
    }

    const std::int32_t value = number->negative ? -magnitude : magnitude;
    if (value < INT16_MIN || value > INT16_MAX) return std::nullopt;
    return static_cast<std::int16_t>(value);
}

}  // namespace snapmoth
