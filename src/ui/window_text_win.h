// Setting a window's text, which is the caption of a control.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace snapmoth {

inline void setText(HWND window, std::wstring_view text) { SetWindowTextW(window, std::wstring(text).c_str()); }

}  // namespace snapmoth
