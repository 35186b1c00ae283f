// What the shell's association lookup answered, turned into the program to use.
#pragma once

#include <string>
#include <string_view>

namespace snapmoth {

// Probe files: only their existence and extension matter to the shell.
inline constexpr std::string_view kImageProbeContent = "\"testbmp\"\r\n";
inline constexpr std::string_view kVideoProbeContent = "\"testavi\"\r\n";

// The program named in the lookup's result buffer: the text up to its terminating NUL, blanks
// trimmed. With paintForLibraries, a viewer hosted in a DLL is replaced by the paint program.
std::wstring ProgramFromAssociation(std::wstring_view resultBuffer, bool paintForLibraries);

}  // namespace snapmoth
