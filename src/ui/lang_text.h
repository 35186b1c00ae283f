// The program's bilingual texts (1 French, 2 English), addressed by number and fetched at the
// moment they are shown, so they follow the current language and hotkeys.
#pragma once

#include "app/settings.h"

#include <cstdint>
#include <string>

namespace snapmoth {

// The description of the main window, which names both hotkeys.
inline constexpr int kDescriptionText = 16;

// The program's own reports, beyond the window texts; each is followed by the file or folder it
// names.
inline constexpr int kCaptureNotSavedText = 100;
inline constexpr int kCannotStartText = 101;
inline constexpr int kRecordingStoppedText = 102;
inline constexpr int kFramesKeptText = 103;
// The question at start when an interrupted recording left its pictures: before and after the
// folder's name.
inline constexpr int kLeftoverFramesText = 104;
inline constexpr int kLeftoverQuestionText = 105;

// Text n in the given language; empty for another language or a number without a text.
std::wstring LangText(int n, std::int16_t language, std::int16_t imageKeyCode, std::int16_t videoKeyCode);

// Text n in the current language, naming the current hotkeys (AppState converts to Settings).
std::wstring LangText(int n, const Settings& settings);

}  // namespace snapmoth
