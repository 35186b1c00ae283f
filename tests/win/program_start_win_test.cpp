// What counts as an existing program: the file the path names, nothing that merely matches it.
#include "viewers/program_start_win.h"

#include "scratch_folder.h"
#include <gtest/gtest.h>

#include <fstream>

namespace snapmoth {
namespace {

TEST(ProgramExists, OnlyAFileThePathNames) {
    ScratchFolder folder(L"snapmoth program start");
    std::filesystem::create_directories(folder / L"tools");
    std::ofstream(folder / L"viewer.exe") << "MZ";
    const std::wstring base = folder.wstring();
    const struct {
        const char* what;
        std::wstring path;
        bool exists;
    } cases[] = {
        {"a program by its full path", base + L"\\viewer.exe", true},
        {"a folder", base + L"\\tools", false},
        {"a pattern that matches a program", base + L"\\*.exe", false},
        {"a pattern of one character", base + L"\\viewer.ex?", false},
        {"a missing file", base + L"\\player.exe", false},
        {"nothing at all", L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProgramExists(c.path), c.exists);
    }
}

}  // namespace
}  // namespace snapmoth
