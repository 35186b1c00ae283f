// The Win32 tests run under Wine, inside the test display and prefix.
#include "app/ui_tasks_win.h"

#include <gtest/gtest.h>

#include <objbase.h>

int wmain(int argc, wchar_t** argv) {
    testing::InitGoogleTest(&argc, argv);
    OleInitialize(nullptr);
    // The test thread is the program's window thread: workers report to it.
    snapmoth::ui_task::Open();
    const int result = RUN_ALL_TESTS();
    snapmoth::ui_task::Close();
    OleUninitialize();
    return result;
}
