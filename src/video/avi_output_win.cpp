#include "video/avi_output_win.h"

#include <algorithm>

namespace snapmoth {
namespace {

bool seek(HANDLE file, std::uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace

FileOutput::FileOutput(const std::wstring& path)
    : file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr)) {}

bool FileOutput::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!file_ || !seek(file_.get(), offset)) return false;
    constexpr std::size_t kLargestWrite = std::size_t{1} << 30;
    while (!bytes.empty()) {
        const auto n = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
        DWORD written = 0;
        if (!WriteFile(file_.get(), bytes.data(), n, &written, nullptr) || written != n) return false;
        bytes = bytes.subspan(n);
    }
    return true;
}

bool FileOutput::truncate(std::uint64_t size) {
    return file_ && seek(file_.get(), size) && SetEndOfFile(file_.get());
}

}  // namespace snapmoth
