// The room left on the volume of the frame files, asked before every frame: through a handle to
// their folder kept for the whole recording, which answers within the process, where asking by
// path opens and closes the folder each time (three round trips to the server under Wine).
#pragma once

#include "app/handles_win.h"

#include <cstdint>
#include <optional>
#include <string>

namespace snapmoth {

class FolderVolume {
public:
    explicit FolderVolume(const std::wstring& folder);

    // The bytes free to this user on the folder's volume, as GetDiskFreeSpaceEx tells them;
    // nothing when the system cannot say.
    std::optional<std::uint64_t> freeBytes() const;

private:
    std::wstring folder_;
    UniqueFile handle_;
};

}  // namespace snapmoth
