// A folder of one test's own under the temporary directory, created empty and removed with
// everything in it when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace snapmoth {

class ScratchFolder {
public:
    // The name may hold blanks; the process id and a count make it unique.
    explicit ScratchFolder(std::wstring_view name) {
        static int count = 0;
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        path_ = std::filesystem::path(std::wstring(temp, length)) /
                (std::wstring(name) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count));
        std::error_code error;
        std::filesystem::remove_all(path_, error);
        if (!std::filesystem::create_directories(path_, error)) ADD_FAILURE() << "cannot create " << path_;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::wstring wstring() const { return path_.wstring(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace snapmoth
