// Display names of virtual-key codes and the twelve hotkeys offered in the tray menu.
// The names are fixed English words, whatever the interface language.
#pragma once

#include <cstdint>
#include <string_view>

namespace snapmoth {

inline constexpr int kPresetCount = 12;

// The name shown for a virtual-key code; empty when the code has no name.
std::wstring_view KeyName(std::int16_t code);

// The code of tray preset 1 to kPresetCount; 0 for any other index.
std::int16_t PresetKeyCode(int index);

}  // namespace snapmoth
