// How a viewer program is named: by a path, or by a bare file name that the shell would look up
// (App Paths, then the search path) before starting it.
#pragma once

#include <string>
#include <string_view>

namespace snapmoth {

// True for a file name without any folder or drive ("mspaint.exe"): one the shell finds by name.
bool IsBareProgramName(std::wstring_view program);

// The program an App Paths key's default value names: its text up to the terminating NUL,
// blanks trimmed, and the path inside quotes when it is quoted (the value may be written as a
// command, "C:\Program Files\X\x.exe"). Empty when it names none.
std::wstring ProgramFromAppPathsValue(std::wstring_view value);

}  // namespace snapmoth
