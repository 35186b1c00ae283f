#include "app/file_writes_win.h"

#include <algorithm>

namespace snapmoth {

bool WriteInPieces(HANDLE file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto piece = static_cast<DWORD>(std::min(bytes.size(), kFileWritePiece));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), piece, &written, nullptr) || written != piece) return false;
        bytes = bytes.subspan(piece);
    }
    return true;
}

}  // namespace snapmoth
