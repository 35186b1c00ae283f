// The small services of the platform that the rest of the program relies on: instances,
// windows by title, environment, the program's own location, files by pattern, starting
// programs and message boxes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace snapmoth::toolkit {

inline constexpr std::wstring_view kAppTitle = L"Snapmoth";

// True when another instance of the program already runs (checked once; the answer is kept).
bool PrevInstance();

// The window's text (the caption of a control); empty when it has none.
std::wstring WindowText(HWND window);

// Brings forward the top-level window titled exactly so, or else one whose title begins with
// the text. False when there is none (or the title is empty).
bool AppActivate(std::wstring_view title);

// The value of an environment variable; empty when unset.
std::wstring Environ(std::wstring_view name);

// The program's directory without trailing backslash, and its file name without extension.
std::wstring AppPath();
std::wstring AppExeName();

// The name (without folder) of the first normal file matching the path or pattern; empty when
// none does. A bare name is looked up in the current directory.
std::wstring Dir(std::wstring_view pattern);
inline bool FileExists(std::wstring_view pathOrPattern) { return !Dir(pathOrPattern).empty(); }

// The names (without folder) of the normal files matching the pattern.
std::vector<std::wstring> FilesMatching(std::wstring_view pattern);

// Starts a command line in a normal window with the focus, without waiting; false when the
// program could not be started.
bool Shell(std::wstring_view commandLine);

// A modal message box titled with the application's title, owned by the program's active window
// when it has one; returns IDYES, IDNO, IDOK...
int MsgBox(std::wstring_view text, UINT style);

// The path quoted for a command line, so blanks in it keep it one argument.
std::wstring Quoted(std::wstring_view path);

}  // namespace snapmoth::toolkit
