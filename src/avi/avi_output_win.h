// A file on disk as the AVI writer's output, and as its input when a file left unfinished is
// continued: positioned reads and writes with 64-bit offsets.
#pragma once

#include "app/handles_win.h"
#include "avi/avi_writer.h"

#include <string>

namespace snapmoth {

class FileOutput final : public AviOutput, public AviInput {
public:
    enum class Open {
        Create,   // a new file, or an existing one emptied
        Existing  // an existing file as it is, to read back and continue
    };
    // Others may read the file meanwhile, never write it.
    explicit FileOutput(const std::wstring& path, Open open = Open::Create);

    bool isOpen() const { return static_cast<bool>(file_); }
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    bool truncate(std::uint64_t size) override;
    std::uint64_t size() const override;
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    void close() { file_.reset(); }

private:
    UniqueFile file_;
};

}  // namespace snapmoth
