#include "viewers/program_name.h"

#include <gtest/gtest.h>

namespace snapmoth {
namespace {

TEST(ProgramName, BareNamesHaveNeitherFolderNorDrive) {
    const struct {
        const wchar_t* program;
        bool bare;
    } cases[] = {
        {L"mspaint.exe", true},
        {L"Mspaint.exe", true},
        {L"my viewer.exe", true},
        {L"wmplayer", true},
        {L"C:\\Windows\\mspaint.exe", false},
        {L"tools\\viewer.exe", false},
        {L".\\viewer.exe", false},
        {L"tools/viewer.exe", false},
        {L"C:viewer.exe", false},
        {L"\\\\server\\share\\viewer.exe", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "program \"" << c.program << "\"");
        EXPECT_EQ(IsBareProgramName(c.program), c.bare);
    }
}

TEST(ProgramName, AppPathsValuesGiveThePathTheyName) {
    const struct {
        std::wstring value;
        std::wstring program;
    } cases[] = {
        {L"C:\\Windows\\System32\\mspaint.exe", L"C:\\Windows\\System32\\mspaint.exe"},
        {L"\"C:\\Program Files\\Paint\\paint.exe\"", L"C:\\Program Files\\Paint\\paint.exe"},
        {L"  \" C:\\Program Files\\Paint\\paint.exe \"  ", L"C:\\Program Files\\Paint\\paint.exe"},
        {L"\"C:\\Program Files\\Paint\\paint.exe\" /fromshell", L"C:\\Program Files\\Paint\\paint.exe"},
        {std::wstring(L"C:\\Tools\\view.exe  ") + L'\0' + L"stale", L"C:\\Tools\\view.exe"},
        {L"\"C:\\Program Files\\Paint\\paint.exe", L""},
        {L"   ", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value \"" << c.value << "\"");
        EXPECT_EQ(ProgramFromAppPathsValue(c.value), c.program);
    }
}

}  // namespace
}  // namespace snapmoth
