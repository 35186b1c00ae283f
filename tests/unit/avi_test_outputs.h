// Outputs for the AVI writer's tests: a file in memory that can stand for a disk that fills up,
// a sparse one for files of several gigabytes, both of which can be read back, and a log of the
// writes that replays a file as it was after any one of them.
#pragma once

#include "avi/avi_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace snapmoth::avitest {

// Random access to the bytes of a written file.
class ByteSource {
public:
    virtual std::uint64_t size() const = 0;
    // Copies n bytes from offset; throws when they are not all in the file.
    virtual void read(std::uint64_t offset, void* into, std::size_t n) const = 0;

    std::vector<std::uint8_t> bytes(std::uint64_t offset, std::size_t n) const {
        std::vector<std::uint8_t> b(n);
        read(offset, b.data(), n);
        return b;
    }

protected:
    ~ByteSource() = default;
};

// How a full disk takes a write that does not fit.
enum class FullDisk {
    ShortWrite,    // writes what fits, then reports failure (as POSIX write does)
    NothingWritten // writes nothing and reports failure
};

// A file in memory on a disk of the given capacity: the file cannot grow past it, while
// overwriting bytes it already holds always works, as on a real disk.
class MemoryFile final : public AviOutput, public AviInput, public ByteSource {
public:
    explicit MemoryFile(std::uint64_t capacity = std::numeric_limits<std::uint64_t>::max(),
                        FullDisk mode = FullDisk::ShortWrite)
        : capacity_(capacity), mode_(mode) {}

    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> b) override {
        ++writes;
        if (offset > data.size()) throw std::logic_error("write leaves a hole at " + std::to_string(data.size()));
        const std::uint64_t end = offset + b.size();
        std::size_t n = b.size();
        if (end > capacity_) n = mode_ == FullDisk::NothingWritten ? 0 : static_cast<std::size_t>(std::max<std::uint64_t>(capacity_, offset) - offset);
        if (offset + n > data.size()) data.resize(static_cast<std::size_t>(offset + n));
        if (n > 0) std::copy_n(b.begin(), n, data.begin() + static_cast<std::ptrdiff_t>(offset));
        return n == b.size();
    }
    bool truncate(std::uint64_t size) override {
        if (size > data.size()) throw std::logic_error("truncate past the end");
        data.resize(static_cast<std::size_t>(size));
        return true;
    }

    std::uint64_t size() const override { return data.size(); }
    void read(std::uint64_t offset, void* into, std::size_t n) const override {
        if (offset > data.size() || n > data.size() - offset)
            throw std::runtime_error("read past the end of the file at " + std::to_string(offset));
        if (n > 0) std::memcpy(into, data.data() + offset, n);
    }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        ++reads;
        if (offset > data.size() || into.size() > data.size() - offset) return false;
        if (!into.empty()) std::memcpy(into.data(), data.data() + offset, into.size());
        return true;
    }

    std::vector<std::uint8_t> data;
    int writes = 0;
    int reads = 0;

private:
    std::uint64_t capacity_;
    FullDisk mode_;
};

// A file of any length that keeps only what is not zero, page by page. Writes of a mebibyte
// or more are taken as all zeros (the tests' big frames are) and so cost no memory.
class SparseFile final : public AviOutput, public ByteSource {
public:
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kBigWrite = 1 << 20;

    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> b) override {
        if (offset > size_) throw std::logic_error("write leaves a hole");
        const bool zeros = b.size() >= kBigWrite;
        std::uint64_t at = offset;
        std::size_t from = 0;
        while (from < b.size()) {
            const std::uint64_t page = at / kPage;
            const std::size_t in = static_cast<std::size_t>(at % kPage);
            const std::size_t n = std::min(kPage - in, b.size() - from);
            if (zeros && n == kPage) {
                pages_.erase(page);
            } else {
                auto& p = pages_[page];
                std::memcpy(p.data() + in, b.data() + from, n);
            }
            at += n;
            from += n;
        }
        size_ = std::max(size_, offset + b.size());
        return true;
    }
    bool truncate(std::uint64_t size) override {
        if (size > size_) throw std::logic_error("truncate past the end");
        pages_.erase(pages_.lower_bound((size + kPage - 1) / kPage), pages_.end());
        if (size % kPage != 0) {
            if (auto it = pages_.find(size / kPage); it != pages_.end())
                std::fill(it->second.begin() + static_cast<std::ptrdiff_t>(size % kPage), it->second.end(), 0);
        }
        size_ = size;
        return true;
    }

    std::uint64_t size() const override { return size_; }
    void read(std::uint64_t offset, void* into, std::size_t n) const override {
        if (offset > size_ || n > size_ - offset) throw std::runtime_error("read past the end of the file");
        auto* out = static_cast<std::uint8_t*>(into);
        while (n > 0) {
            const std::size_t in = static_cast<std::size_t>(offset % kPage);
            const std::size_t k = std::min(kPage - in, n);
            if (auto it = pages_.find(offset / kPage); it != pages_.end())
                std::memcpy(out, it->second.data() + in, k);
            else
                std::memset(out, 0, k);
            out += k;
            offset += k;
            n -= k;
        }
    }

private:
    std::map<std::uint64_t, std::array<std::uint8_t, kPage>> pages_;
    std::uint64_t size_ = 0;
};

// Keeps every write and truncation the writer makes, to replay the file as a process killed
// after any one of them would have left it.
class WriteLog final : public AviOutput {
public:
    // A log of the writes to a file that already holds start.
    explicit WriteLog(MemoryFile start = MemoryFile()) : start_(start), file_(std::move(start)) {}

    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> b) override {
        ops_.push_back(Op{offset, std::vector<std::uint8_t>(b.begin(), b.end()), false});
        return file_.writeAt(offset, b);
    }
    bool truncate(std::uint64_t size) override {
        ops_.push_back(Op{size, {}, true});
        return file_.truncate(size);
    }

    std::size_t count() const { return ops_.size(); }
    // The file after the first n operations.
    MemoryFile after(std::size_t n) const {
        MemoryFile f = start_;
        for (std::size_t i = 0; i < n; ++i) apply(f, ops_[i]);
        return f;
    }
    // Calls check(n, file) with the file after each number of operations, 0 to count().
    void replay(const std::function<void(std::size_t, const MemoryFile&)>& check) const {
        MemoryFile f = start_;
        check(0, f);
        for (std::size_t i = 0; i < ops_.size(); ++i) {
            apply(f, ops_[i]);
            check(i + 1, f);
        }
    }
    const MemoryFile& file() const { return file_; }
    MemoryFile& file() { return file_; }

private:
    struct Op {
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;
        bool truncation;
    };
    static void apply(MemoryFile& f, const Op& op) {
        if (op.truncation)
            f.truncate(op.offset);
        else
            f.writeAt(op.offset, op.bytes);
    }
    std::vector<Op> ops_;
    MemoryFile start_;
    MemoryFile file_;
};

// A case's name as GoogleTest takes it for the name of a parameter: letters, digits and
// underscores. The long sweeps are one test per case, which ctest runs side by side.
inline std::string ParamName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (word) {
            out += c;
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

}  // namespace snapmoth::avitest
