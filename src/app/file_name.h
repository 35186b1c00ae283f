// The file-name part of a path, as the settings window shows a program's name.
#pragma once

#include <string_view>

namespace snapmoth {

// The text after the last backslash: all of it when there is none, empty when the path ends
// with one. A forward slash is no separator here.
std::wstring_view FileNameOf(std::wstring_view path);

}  // namespace snapmoth
