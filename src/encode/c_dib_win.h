// The loader's files on Windows, read through the Win32 file API.
#pragma once

#include "encode/c_dib.h"

namespace snapmoth {

// Opens files for reading while letting others read, write and delete them, so only a program that
// denies reading (or missing access rights) makes a file "locked".
class Win32DibFileSystem final : public DibFileSystem {
public:
    // Directories count as missing: they are no bitmap files.
    std::optional<std::uint64_t> fileLength(const std::wstring& path) override;
    DibOpenResult openForReading(const std::wstring& path) override;
};

}  // namespace snapmoth
