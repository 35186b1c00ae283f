// The picker's on-screen board of special keys (frmKey's optKey buttons) and how a key press is
// shown on it: which button is selected and the colour behind the key's name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace snapmoth {

enum class ArrowPicture { None, Left, Down, Up, Right };

struct BoardKey {
    int index;                // optKey(index)
    std::int16_t code;        // its Tag
    int left, top, width, height;  // twips inside Picture2
    std::wstring_view sign;   // the keypad operators keep this one-character caption
    ArrowPicture arrow;       // the arrow keys show a picture instead of a caption
};

inline constexpr int kBoardKeyCount = 43;
inline constexpr int kSpaceBarIndex = 18;

// In index order: kKeyBoard[i].index == i.
extern const std::array<BoardKey, kBoardKeyCount> kKeyBoard;

// The caption a button gets when the picker loads.
std::wstring_view BoardCaption(const BoardKey& key);

struct BoardMark {
    int selectedIndex = -1;   // the button to show selected, -1 for none
    int result = -1;          // the index found, -1 when none or the space bar
};

// The space bar is shown selected but reported as not found, so its name is shown orange.
BoardMark MarkKeyOnBoard(std::int16_t code);

// Backgrounds of the picker's lblStringKey, as 0x00BBGGRR.
inline constexpr std::uint32_t kOnBoardColour = 0x00C000;     // green
inline constexpr std::uint32_t kOffBoardColour = 0x0080FF;    // orange: named, not on the board
inline constexpr std::uint32_t kNamelessKeyColour = 0x0000FF; // red

// What the picker shows after a key press (ShowPressedKey); it also enables cmdApply.
struct PressedKeyDisplay {
    std::wstring codeText;       // lblKey
    std::wstring_view name;      // lblStringKey
    int selectedIndex;           // optKey button to select, -1 for none
    std::uint32_t background;    // lblStringKey's back colour
};

PressedKeyDisplay DescribePressedKey(std::int16_t code);

}  // namespace snapmoth
