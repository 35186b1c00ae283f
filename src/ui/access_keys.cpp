#include "ui/access_keys.h"

#include <algorithm>

namespace snapmoth {
namespace {

wchar_t keyOf(wchar_t c) {
    if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - L'a' + L'A');
    if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return c;
    return 0;
}

}  // namespace

std::vector<std::size_t> AccessLetters(std::span<const std::wstring_view> captions) {
    std::vector<std::size_t> letters;
    std::vector<wchar_t> taken;
    for (const std::wstring_view caption : captions) {
        std::size_t chosen = kNoAccessLetter;
        for (std::size_t i = 0; i < caption.size(); ++i) {
            const wchar_t key = keyOf(caption[i]);
            if (key != 0 && std::ranges::find(taken, key) == taken.end()) {
                chosen = i;
                taken.push_back(key);
                break;
            }
        }
        letters.push_back(chosen);
    }
    return letters;
}

std::uint16_t AccessKeyCode(std::wstring_view caption, std::size_t position) {
    return position < caption.size() ? keyOf(caption[position]) : 0;
}

std::wstring AccessShortcut(std::wstring_view caption, std::size_t position) {
    const wchar_t key = static_cast<wchar_t>(AccessKeyCode(caption, position));
    return key != 0 ? std::wstring(L"Alt+") + key : std::wstring{};
}

}  // namespace snapmoth
