// Reading and setting a window's text, which is the caption of a control.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace snapmoth {

inline std::wstring windowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

inline void setText(HWND window, std::wstring_view text) { SetWindowTextW(window, std::wstring(text).c_str()); }

}  // namespace snapmoth
