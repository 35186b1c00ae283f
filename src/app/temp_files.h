// Names of the files the program writes in its temporary directory, and the extension list of
// the image capture file. Every name is TempDir followed by a backslash and the file's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace snapmoth {

inline constexpr std::int16_t kImageFormatCount = 7;

// ".BMP", ".PNG", ".JPG", ".PCX", ".TGA", ".GIF", ".TIF" for 0 to 6; empty for any other index.
// The file holds the format its extension names (a bitmap without one).
std::wstring_view ImgExt(std::int16_t index);

// The image capture file, "~screen" with the extension of imageFormat.
std::wstring CaptureFilePath(std::wstring_view tempDir, std::int16_t imageFormat);
// Frame n of a recording, "~screen<n>.bmp", and the pattern matching every frame file.
std::wstring FrameFilePath(std::wstring_view tempDir, std::int32_t n);
std::wstring FrameFilePattern(std::wstring_view tempDir);
// Frame k scaled to the video size, "~video<k>.bmp", and the pattern matching them all.
std::wstring ScaledFramePath(std::wstring_view tempDir, std::int32_t k);
std::wstring ScaledFramePattern(std::wstring_view tempDir);
// The video file, "capture.avi"; when that one is held open by another program, the n-th
// name after it, "capture (n).avi" for n from 2.
std::wstring VideoFilePath(std::wstring_view tempDir, std::int32_t n = 1);
// The last n of those names: more than any player holds open at once.
inline constexpr std::int32_t kLastVideoName = 100;
// The empty files whose associations name the default image and video programs.
std::wstring ImageProbePath(std::wstring_view tempDir);
std::wstring VideoProbePath(std::wstring_view tempDir);
// The picture that tries a newly chosen image program, "~screen" without extension.
std::wstring TestPicturePath(std::wstring_view tempDir);

// N of a file name the program gives frame N ("~screen<N>.bmp") or scaled frame N
// ("~video<N>.bmp"): digits only, no sign, no leading zero. Nothing for any other name, such as a
// user's "~screenshot of invoice.bmp" that the patterns above also match.
std::optional<std::int32_t> FrameNumberOf(std::wstring_view fileName);
std::optional<std::int32_t> ScaledFrameNumberOf(std::wstring_view fileName);

}  // namespace snapmoth
