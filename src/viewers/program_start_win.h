// Starting the viewer programs: exactly the file that was checked, with the file to open as its
// one parameter.
#pragma once

#include <string>
#include <string_view>

namespace snapmoth {

// True when the path names an existing file: not a folder, not a pattern. A bare name is looked
// for in the current directory only.
bool ProgramExists(std::wstring_view path);

// The file the program names, as a full path, or empty when there is none. A path is taken as it
// is. A bare file name is found as the shell finds it: in the current directory, else where its
// App Paths entry (the user's, then the machine's) says, else on the search path. No
// environment variable is expanded, in the name or in what the registry holds for it.
std::wstring ResolveProgram(std::wstring_view program);

// Starts the program that ResolveProgram finds, on the file, both quoted on its command line:
// what starts is that one file, not whatever a command line built from the name would find.
// False when there is none or it could not be started.
bool StartProgram(std::wstring_view program, std::wstring_view file);

}  // namespace snapmoth
