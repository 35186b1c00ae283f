#include "app/file_name.h"

namespace snapmoth {

std::wstring_view FileNameOf(std::wstring_view path) {
    const std::size_t separator = path.rfind(L'\\');
    return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

}  // namespace snapmoth
