#include "app/temp_files.h"

#include <array>

namespace snapmoth {
namespace {

constexpr std::array<std::wstring_view, kImageFormatCount> kImageExtensions = {
    L".BMP", L".PNG", L".JPG", L".PCX", L".TGA", L".GIF", L".TIF",
};

std::wstring inTempDir(std::wstring_view tempDir, std::wstring_view name) {
    std::wstring path(tempDir);
    path.append(L"\\").append(name);
    return path;
}

std::wstring numbered(std::wstring_view prefix, std::int32_t n, std::wstring_view suffix) {
    std::wstring name(prefix);
    name.append(std::to_wstring(n)).append(suffix);
    return name;
}

}  // namespace

std::wstring_view ImgExt(std::int16_t index) {
    if (index < 0 || index >= kImageFormatCount) return {};
    return kImageExtensions[static_cast<std::size_t>(index)];
}

std::wstring CaptureFilePath(std::wstring_view tempDir, std::int16_t imageFormat) {
    return inTempDir(tempDir, std::wstring(L"~screen").append(ImgExt(imageFormat)));
}

std::wstring FrameFilePath(std::wstring_view tempDir, std::int32_t n) {
    return inTempDir(tempDir, numbered(L"~screen", n, L".bmp"));
}

std::wstring FrameFilePattern(std::wstring_view tempDir) { return inTempDir(tempDir, L"~screen*.bmp"); }

std::wstring ScaledFramePath(std::wstring_view tempDir, std::int32_t k) {
    return inTempDir(tempDir, numbered(L"~video", k, L".bmp"));
}

std::wstring ScaledFramePattern(std::wstring_view tempDir) { return inTempDir(tempDir, L"~video*.bmp"); }

std::wstring VideoFilePath(std::wstring_view tempDir) { return inTempDir(tempDir, L"capture.avi"); }

std::wstring ImageProbePath(std::wstring_view tempDir) { return inTempDir(tempDir, L"tempbmp.bmp"); }

std::wstring VideoProbePath(std::wstring_view tempDir) { return inTempDir(tempDir, L"tempavi.avi"); }

std::wstring TestPicturePath(std::wstring_view tempDir) { return inTempDir(tempDir, L"~screen"); }

}  // namespace snapmoth
