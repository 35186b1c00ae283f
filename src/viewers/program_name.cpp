#include "viewers/program_name.h"

namespace snapmoth {
namespace {

std::wstring_view trimmed(std::wstring_view text) {
    while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool IsBareProgramName(std::wstring_view program) {
    return !program.empty() && program.find_first_of(L"\\/:") == std::wstring_view::npos;
}

std::wstring ProgramFromAppPathsValue(std::wstring_view value) {
    std::wstring_view path = trimmed(value.substr(0, value.find(L'\0')));
    if (!path.empty() && path.front() == L'"') {
        path.remove_prefix(1);
        const std::size_t closing = path.find(L'"');
        // Only a quoted path: a quote never closed names nothing for sure.
        if (closing == std::wstring_view::npos) return {};
        path = trimmed(path.substr(0, closing));
    }
    return std::wstring(path);
}

}  // namespace snapmoth
