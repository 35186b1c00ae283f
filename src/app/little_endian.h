// Little-endian fields of file formats (BMP, AVI) and registry data, read and written byte by
// byte so that they come out the same on every host.
#pragma once

#include <cstdint>

namespace snapmoth::le {

inline std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int16_t s16(const std::uint8_t* p) { return static_cast<std::int16_t>(u16(p)); }
inline std::int32_t s32(const std::uint8_t* p) { return static_cast<std::int32_t>(u32(p)); }

inline void put16(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t value) {
    put16(p, value);
    put16(p + 2, value >> 16);
}

}  // namespace snapmoth::le
