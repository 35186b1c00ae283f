#include "hotkeys/key_board.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace snapmoth {
namespace {

// The board as the layout gives it, row by row: index, code, left, top, width, height.
struct Placed {
    int index;
    std::int16_t code;
    int left, top, width, height;
};

constexpr Placed kLayout[] = {
    {0, 27, 120, 40, 735, 615},     {1, 112, 960, 40, 735, 615},    {2, 113, 1680, 40, 735, 615},
    {3, 114, 2400, 40, 735, 615},   {4, 115, 3120, 40, 735, 615},   {5, 116, 3960, 40, 735, 615},
    {6, 117, 4680, 40, 735, 615},   {7, 118, 5400, 40, 735, 615},   {8, 119, 6120, 40, 735, 615},
    {9, 120, 6960, 40, 735, 615},   {10, 121, 7680, 40, 735, 615},  {11, 122, 8400, 40, 735, 615},
    {12, 123, 9120, 40, 735, 615},  {23, 124, 9960, 40, 735, 615},  {24, 125, 10680, 40, 735, 615},
    {25, 126, 11400, 40, 735, 615}, {26, 127, 12120, 40, 735, 615},

    {13, 9, 120, 760, 975, 615},    {15, 16, 1080, 760, 975, 615},  {34, 144, 2040, 760, 975, 615},
    {40, 44, 3240, 760, 1335, 615}, {39, 41, 4800, 760, 975, 615},  {41, 47, 5760, 760, 975, 615},
    {31, 8, 6960, 760, 1440, 615},  {27, 45, 8400, 760, 735, 615},  {28, 46, 9120, 760, 735, 615},
    {29, 36, 9960, 760, 735, 615},  {30, 35, 10680, 760, 735, 615}, {32, 33, 11400, 760, 735, 615},
    {33, 34, 12120, 760, 735, 615},

    {14, 20, 120, 1500, 975, 615},   {16, 17, 1080, 1500, 975, 615},  {17, 18, 2040, 1500, 975, 615},
    {42, 42, 3240, 1500, 1335, 615}, {18, 32, 4800, 1500, 2895, 615}, {35, 107, 9960, 1500, 735, 615},
    {36, 109, 10680, 1500, 735, 615}, {37, 106, 11400, 1500, 735, 615}, {38, 111, 12120, 1500, 735, 615},

    {19, 37, 7800, 1600, 735, 375}, {21, 38, 8520, 1460, 615, 375}, {20, 40, 8520, 1820, 615, 375},
    {22, 39, 9135, 1600, 735, 375},
};

TEST(KeyBoard, EveryButtonHoldsItsCodeWhereTheLayoutPutsIt) {
    std::set<int> seen;
    for (const Placed& p : kLayout) {
        SCOPED_TRACE(testing::Message() << "optKey(" << p.index << ")");
        EXPECT_TRUE(seen.insert(p.index).second);
        const BoardKey& key = kKeyBoard[static_cast<std::size_t>(p.index)];
        EXPECT_EQ(key.index, p.index);
        EXPECT_EQ(key.code, p.code);
        EXPECT_EQ(key.left, p.left);
        EXPECT_EQ(key.top, p.top);
        EXPECT_EQ(key.width, p.width);
        EXPECT_EQ(key.height, p.height);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kBoardKeyCount));
}

TEST(KeyBoard, CaptionsAtLoad) {
    const struct {
        int index;
        const wchar_t* caption;
        ArrowPicture arrow;
    } cases[] = {
        {0, L"ESC", ArrowPicture::None},       {5, L"F5", ArrowPicture::None},
        {17, L"MENU", ArrowPicture::None},     {18, L"SPACEBAR", ArrowPicture::None},
        {19, L"", ArrowPicture::Left},         {20, L"", ArrowPicture::Down},
        {21, L"", ArrowPicture::Up},           {22, L"", ArrowPicture::Right},
        {26, L"F16", ArrowPicture::None},      {34, L"NUM LOCK", ArrowPicture::None},
        {35, L"+", ArrowPicture::None},        {36, L"-", ArrowPicture::None},
        {37, L"*", ArrowPicture::None},        {38, L"/", ArrowPicture::None},
        {40, L"SNAPSHOT", ArrowPicture::None}, {42, L"PRINT SCREEN", ArrowPicture::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "optKey(" << c.index << ")");
        const BoardKey& key = kKeyBoard[static_cast<std::size_t>(c.index)];
        EXPECT_EQ(std::wstring(BoardCaption(key)), c.caption);
        EXPECT_EQ(key.arrow, c.arrow);
    }
    int arrows = 0;
    for (const BoardKey& key : kKeyBoard) arrows += key.arrow != ArrowPicture::None;
    EXPECT_EQ(arrows, 4);
}

TEST(KeyBoard, SpaceBarIsSelectedButNotFound) {
    const BoardMark space = MarkKeyOnBoard(32);
    EXPECT_EQ(space.selectedIndex, kSpaceBarIndex);
    EXPECT_EQ(space.result, -1);
    const BoardMark f5 = MarkKeyOnBoard(116);
    EXPECT_EQ(f5.selectedIndex, 5);
    EXPECT_EQ(f5.result, 5);
}

struct PressCase {
    std::int16_t code;
    const wchar_t* codeText;
    const wchar_t* name;
    int selected;
    std::uint32_t background;
};

constexpr PressCase kPressCases[] = {
    {116, L"116", L"F5", 5, kOnBoardColour},
    {65, L"65", L"A", -1, kOffBoardColour},
    {32, L"32", L"SPACEBAR", kSpaceBarIndex, kOffBoardColour},
    {145, L"145", L"", -1, kNamelessKeyColour},
    {107, L"107", L"PLUS SIGN (+)", 35, kOnBoardColour},
    {17, L"17", L"CTRL", 16, kOnBoardColour},
    {27, L"27", L"ESC", 0, kOnBoardColour},
    {42, L"42", L"PRINT SCREEN", 42, kOnBoardColour},
    {13, L"13", L"ENTER", -1, kOffBoardColour},
    {96, L"96", L"0", -1, kOffBoardColour},
    {0, L"0", L"", -1, kNamelessKeyColour},
    {-1, L"-1", L"", -1, kNamelessKeyColour},
};

TEST(KeyBoard, PressedKeyIsNamedMarkedAndColoured) {
    static_assert(kOnBoardColour == 0xC000 && kOffBoardColour == 0x80FF && kNamelessKeyColour == 0xFF);
    for (const PressCase& c : kPressCases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        const PressedKeyDisplay shown = DescribePressedKey(c.code);
        EXPECT_EQ(shown.codeText, c.codeText);
        EXPECT_EQ(std::wstring(shown.name), c.name);
        EXPECT_EQ(shown.selectedIndex, c.selected);
        EXPECT_EQ(shown.background, c.background);
    }
}

}  // namespace
}  // namespace snapmoth
