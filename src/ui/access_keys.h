// The letters that click a window's buttons with Alt, chosen from their captions, which keep
// their texts: the letter is shown underlined, and Alt with it is a combination that no hotkey
// (one key) can be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace snapmoth {

inline constexpr std::size_t kNoAccessLetter = std::wstring_view::npos;

// For each caption, the position of its access letter: its first letter or digit (A to Z, 0 to
// 9, in either case) that no caption before it has taken; kNoAccessLetter when none is left.
// The captions come in order of precedence ("Appliquer" takes A, "Annuler" then N).
std::vector<std::size_t> AccessLetters(std::span<const std::wstring_view> captions);

// The virtual-key code Alt is pressed with for the letter at that position ('A' for 'a'); 0 for
// none.
std::uint16_t AccessKeyCode(std::wstring_view caption, std::size_t position);

// What screen readers announce as the keyboard shortcut, "Alt+A"; empty for none.
std::wstring AccessShortcut(std::wstring_view caption, std::size_t position);

}  // namespace snapmoth
