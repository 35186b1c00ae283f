#include "app/registry_value.h"

namespace snapmoth {

std::optional<std::wstring> SettingTextFromRegistry(std::uint32_t type, std::span<const std::uint8_t> data) {
    switch (type) {
    case kRegSz: {
        if (data.empty()) return std::nullopt;
        std::wstring text;
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            const auto unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
            if (unit == L'\0') break;
            text.push_back(unit);
        }
        return text;
    }
    case kRegDword: {
        if (data.size() != sizeof(std::int32_t)) return std::nullopt;
        const std::int32_t number = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
            static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24);
        return std::to_wstring(number);
    }
    default:
        return std::nullopt;
    }
}

}  // namespace snapmoth
