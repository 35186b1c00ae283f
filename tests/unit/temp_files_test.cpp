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
        {"video, next free name", VideoFilePath(dir, 2), L"C:\\users\\me\\Temp dir\\capture (2).avi"},
        {"video, tenth name", VideoFilePath(dir, 10), L"C:\\users\\me\\Temp dir\\capture (10).avi"},
        {"image probe", ImageProbePath(dir), L"C:\\users\\me\\Temp dir\\tempbmp.bmp"},
        {"video probe", VideoProbePath(dir), L"C:\\users\\me\\Temp dir\\tempavi.avi"},
        {"test picture", TestPicturePath(dir), L"C:\\users\\me\\Temp dir\\~screen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.path, c.expected);
    }
}

// Only the names the program itself gives frames count as frames: the clean-up of a recording
// deletes by them, and must leave a user's files alone even when a pattern matches them.
TEST(TempFileNames, FrameNumbersComeOnlyFromTheProgramsOwnNames) {
    const struct {
        const wchar_t* name;
        std::optional<std::int32_t> frame, scaled;
    } cases[] = {
        {L"~screen1.bmp", 1, std::nullopt},
        {L"~screen2800.bmp", 2800, std::nullopt},
        {L"~SCREEN12.BMP", 12, std::nullopt},
        {L"~video3.bmp", std::nullopt, 3},
        {L"~screen2147483647.bmp", 2147483647, std::nullopt},
        {L"~screen2147483648.bmp", std::nullopt, std::nullopt},
        {L"~screenshot of invoice.bmp", std::nullopt, std::nullopt},
        {L"~screen.BMP", std::nullopt, std::nullopt},
        {L"~screen.bmp", std::nullopt, std::nullopt},
        {L"~screen01.bmp", std::nullopt, std::nullopt},
        {L"~screen0.bmp", std::nullopt, std::nullopt},
        {L"~screen-1.bmp", std::nullopt, std::nullopt},
        {L"~screen 1.bmp", std::nullopt, std::nullopt},
        {L"~screen1.bmp.bak", std::nullopt, std::nullopt},
        {L"~screen1.png", std::nullopt, std::nullopt},
        {L"~videos.bmp", std::nullopt, std::nullopt},
        {L"capture.avi", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::wstring(c.name));
        EXPECT_EQ(FrameNumberOf(c.name), c.frame);
        EXPECT_EQ(ScaledFrameNumberOf(c.name), c.scaled);
    }
}

}  // namespace
}  // namespace snapmoth
