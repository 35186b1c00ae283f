#include "ui/lang_text.h"

#include "app/app_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace snapmoth {
namespace {

constexpr std::int16_t kHome = 36;
constexpr std::int16_t kEnd = 35;
constexpr std::int16_t kF5 = 116;

std::wstring Text(int n, std::int16_t language) { return LangText(n, language, kHome, kEnd); }

std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines(1);
    for (wchar_t c : text) {
        if (c == L'\r') lines.emplace_back();
        else lines.back().push_back(c);
    }
    return lines;
}

TEST(LangText, FollowsTheLanguageAndHasNoFallback) {
    EXPECT_EQ(Text(7, kFrench), L"Quitter");
    EXPECT_EQ(Text(7, kEnglish), L"Quit");
    for (std::int16_t other : {0, 3, -1}) {
        SCOPED_TRACE(testing::Message() << "language " << other);
        EXPECT_EQ(Text(7, other), L"");
        EXPECT_EQ(Text(kDescriptionText, other), L"");
    }
}

TEST(LangText, NumbersWithoutAnEntryAreEmptyInBothLanguages) {
    for (int n : {-1, 8, 18, 20, 21, 23, 29, 32, 34, 47, 1000}) {
        SCOPED_TRACE(testing::Message() << "text " << n);
        EXPECT_EQ(Text(n, kFrench), L"");
        EXPECT_EQ(Text(n, kEnglish), L"");
    }
}

// Accents written as escapes, so a wrong source encoding shows here; spellings as the program
// has always shown them.
TEST(LangText, AccentsAndSpellingsAreKept) {
    const struct {
        int n;
        const wchar_t* french;
        const wchar_t* english;
    } cases[] = {
        {0, L"Touche capture Vid\u00e9o", L"Vid\u00e9o capture Key"},
        {3, L"Capture", L"Capture"},
        {4, L"Fen\u00eatre active", L"Active Window"},
        {10, L"tapez la nouvelle touche que vous voulez configurer pour la capture d'\u00e9cran",
         L"type the new key you want to coinfigurer screenshot"},
        {14, L"Erreur, aucune touche selectionn\u00e9e", L"Error, no Key selected"},
        {37, L"Cliquez pour choisir un autre programme", L"Click to choice an other program"},
        {39, L"tapez la nouvelle touche que vous voulez coinfigurer pour d\u00e9marrer/arreter une capture vid\u00e9o",
         L"type the new key you want to coinfigurer start/stop video capture"},
        {41, L"Voulez-vous enregistrer", L"Wuold you save"},
        {43, L"S\u00e9lection programme", L"Select program"},
        {46, L"Tester avec ", L"Test with "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << c.n);
        EXPECT_EQ(Text(c.n, kFrench), c.french);
        EXPECT_EQ(Text(c.n, kEnglish), c.english);
    }
}

TEST(LangText, AHeadingIsTheLabelWithoutItsClosingColon) {
    const struct {
        const wchar_t* label;
        const wchar_t* heading;
    } cases[] = {
        {L"Open video with :", L"Open video with"},
        {L"Ouvrir l'image \u00e9cran avec :", L"Ouvrir l'image \u00e9cran avec"},
        {L"Capture screen:", L"Capture screen"},
        {L"Votre touche Shot2Draw :\u00a0", L"Votre touche Shot2Draw"},
        {L"Hotkeys", L"Hotkeys"},
        {L"Ratio 16:9", L"Ratio 16:9"},
        {L" : ", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "label " << testing::PrintToString(std::wstring(c.label)));
        EXPECT_EQ(Heading(c.label), c.heading);
    }
}

TEST(LangText, DescriptionIsFiveParagraphsJoinedBySingleCarriageReturns) {
    for (std::int16_t language : {kFrench, kEnglish}) {
        SCOPED_TRACE(testing::Message() << "language " << language);
        const std::wstring text = Text(kDescriptionText, language);
        EXPECT_EQ(text.find(L'\n'), std::wstring::npos);
        const std::vector<std::wstring> lines = Lines(text);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_TRUE(lines[0].starts_with(L"Snapmoth "));
        EXPECT_FALSE(lines[1].empty());
        EXPECT_FALSE(lines[2].empty());
        EXPECT_EQ(lines[3], L"");
    }
    const std::vector<std::wstring> english = Lines(Text(kDescriptionText, kEnglish));
    EXPECT_EQ(english[0], L"Snapmoth is the easiest way to make a screenshot or videoshot and do what you want.");
    EXPECT_EQ(english[4], L"After closing this window, try Shot2Draw pressing the [HOME] Key or Shot2Film with [END] Key.");
    EXPECT_EQ(Lines(Text(kDescriptionText, kFrench))[4],
              L"Apr\u00e8s avoir ferm\u00e9 cette fen\u00eatre, essayez Shot2Draw en appuyant sur la touche [HOME] "
              L"ou Shot2Film avec la touche [END].");
}

TEST(LangText, DescriptionNamesTheHotkeysOfTheMomentOfTheCall) {
    AppState state;
    state.LanguageNumber = kEnglish;
    state.ImageKeyCode = kHome;
    state.VideoKeyCode = kEnd;
    EXPECT_TRUE(LangText(kDescriptionText, state).ends_with(L"[HOME] Key or Shot2Film with [END] Key."));

    state.ImageKeyCode = kF5;
    EXPECT_TRUE(LangText(kDescriptionText, state).ends_with(L"[F5] Key or Shot2Film with [END] Key."));

    state.VideoKeyCode = 145;  // no name
    EXPECT_TRUE(LangText(kDescriptionText, state).ends_with(L"[F5] Key or Shot2Film with [] Key."));

    state.LanguageNumber = kFrench;
    EXPECT_TRUE(LangText(kDescriptionText, state).ends_with(L"touche [F5] ou Shot2Film avec la touche []."));
    EXPECT_EQ(LangText(7, state), L"Quitter");
}

}  // namespace
}  // namespace snapmoth
