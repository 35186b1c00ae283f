// Win32 services of the bitmap file loader.
#include "encode/c_dib_win.h"

#include "app/handles_win.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace snapmoth {
namespace {

// The system's own text for an error, without the line break it ends with.
std::wstring systemErrorText(DWORD error) {
    wchar_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
        --length;
    if (length == 0) return L"Error " + std::to_wstring(error);
    return std::wstring(buffer, length);
}

bool isReadingDenied(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

class Win32DibFile final : public DibOpenFile {
public:
    Win32DibFile(UniqueFile file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

    std::uint64_t size() const override { return size_; }

    bool readAt(std::uint64_t offset, std::span<std::uint8_t> bytes, std::wstring& errorText) override {
        // The file is this object's alone, so its pointer can be moved: a read given its offset
        // instead costs a round trip to the server under Wine, for the completion it reports.
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN)) {
            errorText = systemErrorText(GetLastError());
            return false;
        }
        while (!bytes.empty()) {
            const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kLargestRead));
            DWORD got = 0;
            if (!ReadFile(file_.get(), bytes.data(), wanted, &got, nullptr)) {
                errorText = systemErrorText(GetLastError());
                return false;
            }
            if (got == 0) {
                errorText = systemErrorText(ERROR_HANDLE_EOF);
                return false;
            }
            bytes = bytes.subspan(got);
        }
        return true;
    }

private:
    static constexpr std::size_t kLargestRead = 1u << 30;
    UniqueFile file_;
    std::uint64_t size_;
};

}  // namespace

std::optional<std::uint64_t> Win32DibFileSystem::fileLength(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    return static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

DibOpenResult Win32DibFileSystem::openForReading(const std::wstring& path) {
    DibOpenResult result;
    // Deleting is shared too: the encoder deletes one frame's file while it reads the next, and two
    // names may lead to one file.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) {
        const DWORD error = GetLastError();
        result.locked = isReadingDenied(error);
        if (!result.locked) result.errorText = systemErrorText(error);
        return result;
    }
    result.file = std::make_unique<Win32DibFile>(std::move(file), static_cast<std::uint64_t>(size.QuadPart));
    return result;
}

}  // namespace snapmoth
