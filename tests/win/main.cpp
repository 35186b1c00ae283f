// The Win32 tests run under Wine, inside the test display and prefix.
#include <gtest/gtest.h>

#include <objbase.h>

int wmain(int argc, wchar_t** argv) {
    testing::InitGoogleTest(&argc, argv);
    OleInitialize(nullptr);
    const int result = RUN_ALL_TESTS();
    OleUninitialize();
    return result;
}
