#include "app/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace snapmoth {
namespace {

struct FileNameCase {
    const wchar_t* path;
    const wchar_t* name;
};

constexpr FileNameCase kFileNameCases[] = {
    {L"C:\\Windows\\notepad.exe", L"notepad.exe"},
    {L"Mspaint.exe", L"Mspaint.exe"},
    {L"C:\\Program Files\\", L""},
    {L"C:/Program Files/vlc.exe", L"C:/Program Files/vlc.exe"},
    {L"C:\\tools/bin/vlc.exe", L"tools/bin/vlc.exe"},
    {L"\\\\server\\share\\a b.exe", L"a b.exe"},
    {L"", L""},
};

TEST(FileNameOf, TakesTheTextAfterTheLastBackslash) {
    for (const FileNameCase& c : kFileNameCases) {
        SCOPED_TRACE(testing::Message() << "path \"" << std::wstring(c.path) << "\"");
        EXPECT_EQ(std::wstring(FileNameOf(c.path)), c.name);
    }
}

}  // namespace
}  // namespace snapmoth
