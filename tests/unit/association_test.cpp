#include "viewers/association.h"

#include <gtest/gtest.h>

namespace snapmoth {
namespace {

struct AssociationCase {
    std::wstring buffer;
    bool paintForLibraries;
    std::wstring expected;
};

TEST(Association, TrimsTheBufferAndReplacesLibraryViewers) {
    const AssociationCase cases[] = {
        {L"C:\\Program Files\\Viewer\\view.exe", true, L"C:\\Program Files\\Viewer\\view.exe"},
        {std::wstring(L"C:\\Tools\\view.exe   ") + L'\0' + L"   stale text", true, L"C:\\Tools\\view.exe"},
        {L"  C:\\Tools\\view.exe  ", false, L"C:\\Tools\\view.exe"},
        {L"C:\\Windows\\System32\\shimgvw.dll", true, L"mspaint.exe"},
        {L"C:\\WINDOWS\\SHIMGVW.DLL   ", true, L"mspaint.exe"},
        {L"C:\\Windows\\System32\\player.dll", false, L"C:\\Windows\\System32\\player.dll"},
        {L"C:\\dll\\viewer.exe", true, L"C:\\dll\\viewer.exe"},
        {L"dll", true, L"dll"},
        {L"", true, L""},
    };
    for (const AssociationCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "buffer \"" << c.buffer << "\"");
        EXPECT_EQ(ProgramFromAssociation(c.buffer, c.paintForLibraries), c.expected);
    }
}

}  // namespace
}  // namespace snapmoth
