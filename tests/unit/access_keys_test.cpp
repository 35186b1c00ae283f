#include "ui/access_keys.h"

#include <gtest/gtest.h>

#include <array>

namespace snapmoth {
namespace {

constexpr std::size_t kNone = kNoAccessLetter;

TEST(AccessKeys, EachCaptionTakesItsFirstLetterNotTakenBefore) {
    const struct {
        const char* what;
        std::vector<std::wstring_view> captions;
        std::vector<std::size_t> letters;
        std::vector<std::wstring> shortcuts;
    } cases[] = {
        {"English picker", {L"Apply", L"Undo"}, {0, 0}, {L"Alt+A", L"Alt+U"}},
        {"French picker", {L"Appliquer", L"Annuler"}, {0, 1}, {L"Alt+A", L"Alt+N"}},
        {"a letter in either case is one key", {L"Apply", L"again"}, {0, 1}, {L"Alt+A", L"Alt+G"}},
        {"blanks, signs and accents are passed over", {L" \u00e9t\u00e9", L"- 2 x"}, {2, 2}, {L"Alt+T", L"Alt+2"}},
        {"nothing left", {L"ab", L"ba", L"a"}, {0, 0, kNone}, {L"Alt+A", L"Alt+B", L""}},
        {"no caption", {L""}, {kNone}, {L""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::size_t> letters = AccessLetters(c.captions);
        EXPECT_EQ(letters, c.letters);
        for (std::size_t i = 0; i < c.captions.size() && i < letters.size(); ++i) {
            EXPECT_EQ(AccessShortcut(c.captions[i], letters[i]), c.shortcuts[i]);
            const std::uint16_t expected = c.shortcuts[i].empty() ? 0 : c.shortcuts[i].back();
            EXPECT_EQ(AccessKeyCode(c.captions[i], letters[i]), expected);
        }
    }
}

}  // namespace
}  // namespace snapmoth
