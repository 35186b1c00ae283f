// Starting the viewer programs: exactly the file that was checked, with the file to open as its
// one parameter.
#pragma once

#include <string_view>

namespace snapmoth {

// True when the path names an existing file: not a folder, not a pattern. A bare name is looked
// for in the current directory only.
bool ProgramExists(std::wstring_view path);

// Starts the program on the file, both quoted on its command line. The program's path is taken as
// it is: no search path, no environment variables expanded, so what starts is what was checked.
// False when it could not be started.
bool StartProgram(std::wstring_view program, std::wstring_view file);

}  // namespace snapmoth
