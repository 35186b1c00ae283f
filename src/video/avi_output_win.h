// A file on disk as the AVI writer's output: positioned writes with 64-bit offsets.
#pragma once

#include "app/handles_win.h"
#include "video/avi_writer.h"

#include <string>

namespace snapmoth {

class FileOutput final : public AviOutput {
public:
    // Creates the file, or empties an existing one; others may read it meanwhile.
    explicit FileOutput(const std::wstring& path);

    bool isOpen() const { return static_cast<bool>(file_); }
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    bool truncate(std::uint64_t size) override;
    void close() { file_.reset(); }

private:
    UniqueFile file_;
};

}  // namespace snapmoth
