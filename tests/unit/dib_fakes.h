// Stand-ins for the loader's services: files held in memory, and the reports it would show.
#pragma once

#include "encode/c_dib.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace snapmoth {

class MemoryDibFiles final : public DibFileSystem {
public:
    std::map<std::wstring, std::vector<std::uint8_t>> files;
    std::set<std::wstring> locked;                    // present, but another program denies reading
    std::map<std::wstring, std::wstring> openErrors;  // present, but opening fails with this text
    std::optional<std::uint64_t> readableBytes;       // reads reaching past this fail, as on a bad disk
    // Files this long, of which only the first bytes are held: the rest reads as zeros, as in a
    // file extended without being written.
    std::map<std::wstring, std::uint64_t> extendedTo;

    int reads = 0;
    std::uint64_t bytesRead = 0;  // asked for, over every read
    int readsPastTheEnd = 0;      // the loader asked for bytes the file does not have
    int openFiles = 0;

    std::optional<std::uint64_t> fileLength(const std::wstring& path) override {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return lengthOf(path, it->second);
    }

    DibOpenResult openForReading(const std::wstring& path) override {
        DibOpenResult result;
        if (locked.contains(path)) {
            result.locked = true;
        } else if (const auto error = openErrors.find(path); error != openErrors.end()) {
            result.errorText = error->second;
        } else if (const auto it = files.find(path); it != files.end()) {
            result.file = std::make_unique<File>(*this, it->second, lengthOf(path, it->second));
        } else {
            result.errorText = L"File not found.";
        }
        return result;
    }

private:
    std::uint64_t lengthOf(const std::wstring& path, const std::vector<std::uint8_t>& bytes) const {
        const auto extended = extendedTo.find(path);
        return extended == extendedTo.end() ? bytes.size() : std::max<std::uint64_t>(extended->second, bytes.size());
    }

    class File final : public DibOpenFile {
    public:
        File(MemoryDibFiles& owner, const std::vector<std::uint8_t>& bytes, std::uint64_t length)
            : owner_(owner), bytes_(bytes), length_(length) {
            ++owner_.openFiles;
        }
        ~File() override { --owner_.openFiles; }

        std::uint64_t size() const override { return length_; }

        bool readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::wstring& errorText) override {
            ++owner_.reads;
            owner_.bytesRead += into.size();
            if (offset > length_ || into.size() > length_ - offset) {
                ++owner_.readsPastTheEnd;
                errorText = L"Reached the end of the file.";
                return false;
            }
            const std::uint64_t readable = std::min<std::uint64_t>(owner_.readableBytes.value_or(length_), length_);
            // Like a disk, a read that fails part way has filled what it got.
            const std::uint64_t got = offset < readable ? std::min<std::uint64_t>(into.size(), readable - offset) : 0;
            const std::uint64_t held =
                offset < bytes_.size() ? std::min<std::uint64_t>(got, bytes_.size() - offset) : 0;
            std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(held != 0 ? offset : 0), held, into.begin());
            std::fill(into.begin() + static_cast<std::ptrdiff_t>(held), into.begin() + static_cast<std::ptrdiff_t>(got),
                      std::uint8_t{0});
            if (got < into.size()) {
                errorText = L"Data error (cyclic redundancy check).";
                return false;
            }
            return true;
        }

    private:
        MemoryDibFiles& owner_;
        const std::vector<std::uint8_t>& bytes_;
        std::uint64_t length_;
    };
};

struct ShownMessage {
    std::wstring text;
    DibMessages::Icon icon;
    bool operator==(const ShownMessage&) const = default;
};

class RecordingDibMessages final : public DibMessages {
public:
    std::vector<ShownMessage> shown;
    void show(std::wstring_view text, Icon icon) override { shown.push_back({std::wstring(text), icon}); }
};

}  // namespace snapmoth
