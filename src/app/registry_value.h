// How a stored registry value reads as setting text, from its type and raw data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace snapmoth {

inline constexpr std::uint32_t kRegSz = 1;     // REG_SZ
inline constexpr std::uint32_t kRegDword = 4;  // REG_DWORD

// REG_SZ data (UTF-16, as the wide registry functions return it) gives its text up to the
// terminating NUL; REG_DWORD gives the signed number in decimal. Any other type, and a REG_SZ
// with no data at all, reads as missing. A REG_SZ of just a NUL is the empty text.
std::optional<std::wstring> SettingTextFromRegistry(std::uint32_t type, std::span<const std::uint8_t> data);

}  // namespace snapmoth
