// Large files (frames, scaled frames, videos) written as the system takes them best.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace snapmoth {

// Bytes go to a file in pieces of this size: on Linux (ext4, under Wine) the kernel makes and
// clears a fresh page-cache page for every page written, and one write of a whole frame costs it
// two to three times the CPU of the same bytes in pieces of 64 to 256 KiB (pieces of 1 MiB and
// more, four to six times).
inline constexpr std::size_t kFileWritePiece = 256 * 1024;

// Writes the bytes at the file pointer a piece at a time; false at the first write that fails or
// falls short.
bool WriteInPieces(HANDLE file, std::span<const std::uint8_t> bytes);

}  // namespace snapmoth
