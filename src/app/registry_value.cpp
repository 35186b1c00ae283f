#include "app/registry_value.h"

#include "app/little_endian.h"

namespace snapmoth {

std::optional<std::wstring> SettingTextFromRegistry(std::uint32_t type, std::span<const std::uint8_t> data) {
    switch (type) {
    case kRegSz: {
        if (data.empty()) return std::nullopt;
        std::wstring text;
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            const auto unit = static_cast<wchar_t>(le::u16(&data[i]));
            if (unit == L'\0') break;
            text.push_back(unit);
        }
        return text;
    }
    case kRegDword: {
        if (data.size() != sizeof(std::int32_t)) return std::nullopt;
        return std::to_wstring(le::s32(data.data()));
    }
    default:
        return std::nullopt;
    }
}

}  // namespace snapmoth
