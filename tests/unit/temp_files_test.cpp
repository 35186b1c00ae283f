#include "app/temp_files.h"

#include <gtest/gtest.h>

#include <string>

namespace snapmoth {
namespace {

struct ExtensionCase {
    std::int16_t index;
    const wchar_t* extension;
};

constexpr ExtensionCase kExtensionCases[] = {
    {-1, L""},     {0, L".BMP"}, {1, L".PNG"}, {2, L".JPG"}, {3, L".PCX"},
    {4, L".TGA"},  {5, L".GIF"}, {6, L".TIF"}, {7, L""},     {-32768, L""},
};

TEST(ImgExt, SevenExtensionsAndNothingElse) {
    for (const ExtensionCase& c : kExtensionCases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        EXPECT_EQ(std::wstring(ImgExt(c.index)), c.extension);
    }
}

TEST(TempFileNames, EveryNameSitsInTempDirBehindOneBackslash) {
    const std::wstring dir = L"C:\\users\\me\\Temp dir";
    const struct {
        const char* what;
        std::wstring path;
        const wchar_t* expected;
    } cases[] = {
        {"capture BMP", CaptureFilePath(dir, 0), L"C:\\users\\me\\Temp dir\\~screen.BMP"},
        {"capture PNG", CaptureFilePath(dir, 1), L"C:\\users\\me\\Temp dir\\~screen.PNG"},
        {"capture, format out of range", CaptureFilePath(dir, 7), L"C:\\users\\me\\Temp dir\\~screen"},
        {"frame 1", FrameFilePath(dir, 1), L"C:\\users\\me\\Temp dir\\~screen1.bmp"},
        {"frame 10", FrameFilePath(dir, 10), L"C:\\users\\me\\Temp dir\\~screen10.bmp"},
        {"frames", FrameFilePattern(dir), L"C:\\users\\me\\Temp dir\\~screen*.bmp"},
        {"scaled frame 3", ScaledFramePath(dir, 3), L"C:\\users\\me\\Temp dir\\~video3.bmp"},
        {"scaled frames", ScaledFramePattern(dir), L"C:\\users\\me\\Temp dir\\~video*.bmp"},
        {"video", VideoFilePath(dir), L"C:\\users\\me\\Temp dir\\capture.avi"},
        {"image probe", ImageProbePath(dir), L"C:\\users\\me\\Temp dir\\tempbmp.bmp"},
        {"video probe", VideoProbePath(dir), L"C:\\users\\me\\Temp dir\\tempavi.avi"},
        {"test picture", TestPicturePath(dir), L"C:\\users\\me\\Temp dir\\~screen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.path, c.expected);
    }
}

}  // namespace
}  // namespace snapmoth
