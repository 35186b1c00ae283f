// The loader's services on Windows: files read through the Win32 file API, reports shown in
// message boxes with the application's title.
#pragma once

#include "video/c_dib.h"

namespace snapmoth {

// Opens files for reading while letting others read and write them, so only a program that
// denies reading (or missing access rights) makes a file "locked".
class Win32DibFileSystem final : public DibFileSystem {
public:
    // Directories count as missing: they are no bitmap files.
    std::optional<std::uint64_t> fileLength(const std::wstring& path) override;
    DibOpenResult openForReading(const std::wstring& path) override;
};

class MessageBoxDibMessages final : public DibMessages {
public:
    void show(std::wstring_view text, Icon icon) override;
};

}  // namespace snapmoth
