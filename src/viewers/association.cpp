#include "viewers/association.h"

#include <algorithm>
#include <cwctype>

namespace snapmoth {

std::wstring ProgramFromAssociation(std::wstring_view resultBuffer, bool paintForLibraries) {
    std::wstring_view path = resultBuffer.substr(0, resultBuffer.find(L'\0'));
    while (!path.empty() && path.front() == L' ') path.remove_prefix(1);
    while (!path.empty() && path.back() == L' ') path.remove_suffix(1);

    constexpr std::wstring_view kLibrary = L".dll";
    const auto lower = [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); };
    if (paintForLibraries && path.size() >= kLibrary.size() &&
        std::ranges::equal(path.substr(path.size() - kLibrary.size()), kLibrary, {}, lower)) {
        return L"mspaint.exe";
    }
    return std::wstring(path);
}

}  // namespace snapmoth
