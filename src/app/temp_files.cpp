#include "app/temp_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cwctype>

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

bool equalNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// The number between prefix and suffix as numbered() writes it (the folder's file names are
// matched regardless of case, as the file system does).
std::optional<std::int32_t> numberBetween(std::wstring_view name, std::wstring_view prefix, std::wstring_view suffix) {
    if (name.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (!equalNoCase(name.substr(0, prefix.size()), prefix) ||
        !equalNoCase(name.substr(name.size() - suffix.size()), suffix))
        return std::nullopt;
    const std::wstring_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 10 || digits.front() == L'0') return std::nullopt;
    std::int64_t n = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9') return std::nullopt;
        n = n * 10 + (c - L'0');
    }
    if (n > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(n);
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

std::wstring VideoFilePath(std::wstring_view tempDir, std::int32_t n) {
    if (n <= 1) return inTempDir(tempDir, L"capture.avi");
    return inTempDir(tempDir, numbered(L"capture (", n, L").avi"));
}

std::wstring ImageProbePath(std::wstring_view tempDir) { return inTempDir(tempDir, L"tempbmp.bmp"); }

std::wstring VideoProbePath(std::wstring_view tempDir) { return inTempDir(tempDir, L"tempavi.avi"); }

std::wstring TestPicturePath(std::wstring_view tempDir) { return inTempDir(tempDir, L"~screen"); }

std::optional<std::int32_t> FrameNumberOf(std::wstring_view fileName) {
    return numberBetween(fileName, L"~screen", L".bmp");
}

std::optional<std::int32_t> ScaledFrameNumberOf(std::wstring_view fileName) {
    return numberBetween(fileName, L"~video", L".bmp");
}

}  // namespace snapmoth
