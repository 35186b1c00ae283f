#include "hotkeys/key_board.h"

#include "hotkeys/key_names.h"

namespace snapmoth {
namespace {

constexpr int kRowHeight = 615;
constexpr int kArrowHeight = 375;
constexpr int kTopRow = 40;
constexpr int kSecondRow = 760;
constexpr int kThirdRow = 1500;

constexpr BoardKey namedKey(int index, std::int16_t code, int left, int top, int width) {
    return {index, code, left, top, width, kRowHeight, {}, ArrowPicture::None};
}
constexpr BoardKey signKey(int index, std::int16_t code, int left, std::wstring_view caption) {
    return {index, code, left, kThirdRow, 735, kRowHeight, caption, ArrowPicture::None};
}
constexpr BoardKey arrowKey(int index, std::int16_t code, int left, int top, int width, ArrowPicture picture) {
    return {index, code, left, top, width, kArrowHeight, {}, picture};
}

}  // namespace

constexpr std::array<BoardKey, kBoardKeyCount> kKeyBoard = {{
    namedKey(0, 27, 120, kTopRow, 735),
    namedKey(1, 112, 960, kTopRow, 735),
    namedKey(2, 113, 1680, kTopRow, 735),
    namedKey(3, 114, 2400, kTopRow, 735),
    namedKey(4, 115, 3120, kTopRow, 735),
    namedKey(5, 116, 3960, kTopRow, 735),
    namedKey(6, 117, 4680, kTopRow, 735),
    namedKey(7, 118, 5400, kTopRow, 735),
    namedKey(8, 119, 6120, kTopRow, 735),
    namedKey(9, 120, 6960, kTopRow, 735),
    namedKey(10, 121, 7680, kTopRow, 735),
    namedKey(11, 122, 8400, kTopRow, 735),
    namedKey(12, 123, 9120, kTopRow, 735),
    namedKey(13, 9, 120, kSecondRow, 975),
    namedKey(14, 20, 120, kThirdRow, 975),
    namedKey(15, 16, 1080, kSecondRow, 975),
    namedKey(16, 17, 1080, kThirdRow, 975),
    namedKey(17, 18, 2040, kThirdRow, 975),
    namedKey(18, 32, 4800, kThirdRow, 2895),
    arrowKey(19, 37, 7800, 1600, 735, ArrowPicture::Left),
    arrowKey(20, 40, 8520, 1820, 615, ArrowPicture::Down),
    arrowKey(21, 38, 8520, 1460, 615, ArrowPicture::Up),
    arrowKey(22, 39, 9135, 1600, 735, ArrowPicture::Right),
    namedKey(23, 124, 9960, kTopRow, 735),
    namedKey(24, 125, 10680, kTopRow, 735),
    namedKey(25, 126, 11400, kTopRow, 735),
    namedKey(26, 127, 12120, kTopRow, 735),
    namedKey(27, 45, 8400, kSecondRow, 735),
    namedKey(28, 46, 9120, kSecondRow, 735),
    namedKey(29, 36, 9960, kSecondRow, 735),
    namedKey(30, 35, 10680, kSecondRow, 735),
    namedKey(31, 8, 6960, kSecondRow, 1440),
    namedKey(32, 33, 11400, kSecondRow, 735),
    namedKey(33, 34, 12120, kSecondRow, 735),
    namedKey(34, 144, 2040, kSecondRow, 975),
    signKey(35, 107, 9960, L"+"),
    signKey(36, 109, 10680, L"-"),
    signKey(37, 106, 11400, L"*"),
    signKey(38, 111, 12120, L"/"),
    namedKey(39, 41, 4800, kSecondRow, 975),
    namedKey(40, 44, 3240, kSecondRow, 1335),
    namedKey(41, 47, 5760, kSecondRow, 975),
    namedKey(42, 42, 3240, kThirdRow, 1335),
}};

namespace {
constexpr bool inIndexOrder() {
    for (int i = 0; i < kBoardKeyCount; ++i) {
        if (kKeyBoard[static_cast<std::size_t>(i)].index != i) return false;
    }
    return true;
}
static_assert(inIndexOrder(), "kKeyBoard[i] must be optKey(i)");
}  // namespace

std::wstring_view BoardCaption(const BoardKey& key) {
    if (!key.sign.empty()) return key.sign;
    if (key.arrow != ArrowPicture::None) return {};
    return KeyName(key.code);
}

BoardMark MarkKeyOnBoard(std::int16_t code) {
    BoardMark mark;
    for (const BoardKey& key : kKeyBoard) {
        if (key.code != code) continue;
        mark.selectedIndex = key.index;
        if (key.index != kSpaceBarIndex) mark.result = key.index;
    }
    return mark;
}

PressedKeyDisplay DescribePressedKey(std::int16_t code) {
    const std::wstring_view name = KeyName(code);
    const BoardMark mark = MarkKeyOnBoard(code);
    const std::uint32_t background = mark.result > -1 ? kOnBoardColour
                                     : !name.empty()   ? kOffBoardColour
                                                       : kNamelessKeyColour;
    return {std::to_wstring(code), name, mark.selectedIndex, background};
}

}  // namespace snapmoth
