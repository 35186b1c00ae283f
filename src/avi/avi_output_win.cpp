#include "avi/avi_output_win.h"

#include "app/file_writes_win.h"

#include <algorithm>

namespace snapmoth {
namespace {

bool seek(HANDLE file, std::uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE;
}

constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

}  // namespace

FileOutput::FileOutput(const std::wstring& path, Open open) {
    const auto openAs = [&](DWORD creation) {
        return UniqueFile(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, creation,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    if (open == Open::Existing) {
        file_ = openAs(OPEN_EXISTING);
        return;
    }
    // A new file, the old one deleted first where it can be: emptying a file (which CREATE_ALWAYS
    // does under Wine even where there is none) makes Linux's ext4 flush all that was written to
    // it as it closes, a quarter of a second for 600 MB. One that cannot be deleted is emptied.
    file_ = openAs(CREATE_NEW);
    if (!file_ && GetLastError() == ERROR_FILE_EXISTS) {
        if (DeleteFileW(path.c_str())) file_ = openAs(CREATE_NEW);
        if (!file_) file_ = openAs(CREATE_ALWAYS);
    }
}

bool FileOutput::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    return file_ && seek(file_.get(), offset) && WriteInPieces(file_.get(), bytes);
}

bool FileOutput::truncate(std::uint64_t size) {
    return file_ && seek(file_.get(), size) && SetEndOfFile(file_.get());
}

std::uint64_t FileOutput::size() const {
    LARGE_INTEGER size{};
    if (!file_ || !GetFileSizeEx(file_.get(), &size)) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool FileOutput::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (!file_ || !seek(file_.get(), offset)) return false;
    while (!into.empty()) {
        const auto n = static_cast<DWORD>(std::min(into.size(), kLargestTransfer));
        DWORD read = 0;
        if (!ReadFile(file_.get(), into.data(), n, &read, nullptr) || read != n) return false;
        into = into.subspan(n);
    }
    return true;
}

}  // namespace snapmoth
