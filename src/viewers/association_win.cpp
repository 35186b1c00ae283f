#include "viewers/association_win.h"

#include "app/handles_win.h"
#include "app/temp_files.h"
#include "viewers/association.h"

#include <windows.h>
#include <shellapi.h>

namespace snapmoth {
namespace {

void writeProbe(const std::wstring& path, std::string_view content) {
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
}

// Asks the shell which program opens a file like the probe; empty when none does.
std::wstring associatedProgram(const std::wstring& probePath, std::string_view probeContent,
                               bool paintForLibraries) {
    writeProbe(probePath, probeContent);
    std::wstring buffer(MAX_PATH, L' ');
    const auto instance = reinterpret_cast<INT_PTR>(FindExecutableW(probePath.c_str(), nullptr, buffer.data()));
    DeleteFileW(probePath.c_str());
    constexpr INT_PTR kLastError = 32;
    if (instance <= kLastError) return {};
    return ProgramFromAssociation(buffer, paintForLibraries);
}

// A program found is the one used from now on, and stays so across starts.
std::wstring adopt(std::wstring program, Setting setting, StoredSettings& settings) {
    if (!program.empty()) settings.set(setting, program);
    return program;
}

}  // namespace

std::wstring DefaultImageProgram(std::wstring_view tempDir, StoredSettings& settings) {
    return adopt(associatedProgram(ImageProbePath(tempDir), kImageProbeContent, true), Setting::PrgImg, settings);
}

std::wstring DefaultVideoProgram(std::wstring_view tempDir, StoredSettings& settings) {
    return adopt(associatedProgram(VideoProbePath(tempDir), kVideoProbeContent, false), Setting::PrgVideo, settings);
}

}  // namespace snapmoth
