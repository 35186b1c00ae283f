// The program's bilingual texts (1 French, 2 English), addressed by number and fetched at the
// moment they are shown, so they follow the current language and hotkeys.
#pragma once

#include "app/settings.h"

#include <cstdint>
#include <string>
#include <string_view>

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
// Neither a picture nor a video could be written to the temporary folder (missing, read-only).
inline constexpr int kNothingKeptText = 106;

// The names screen readers give the controls whose own text does not say what they do (they
// are never drawn).
inline constexpr int kModifyImageKeyName = 110;
inline constexpr int kModifyVideoKeyName = 111;
inline constexpr int kHotkeysName = 112;
inline constexpr int kKeyBoardName = 113;
inline constexpr int kPreviewName = 114;
inline constexpr int kStopName = 115;

// A label's text as the name of what it heads: without the colon that ends it
// ("Open video with :" names "Open video with").
std::wstring Heading(std::wstring_view labelText);

// Text n in the given language; empty for another language or a number without a text.
std::wstring LangText(int n, std::int16_t language, std::int16_t imageKeyCode, std::int16_t videoKeyCode);

// Text n in the current language, naming the current hotkeys (AppState converts to Settings).
std::wstring LangText(int n, const Settings& settings);

}  // namespace snapmoth
