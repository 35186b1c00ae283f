#include "viewers/default_program.h"

#include "app/handles.h"
#include "app/mod_registre.h"
#include "capture/image_file.h"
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
std::wstring adopt(std::wstring program, std::wstring& global, std::wstring_view setting) {
    if (!program.empty()) {
        global = program;
        modRegistre::StoreSetting(setting, program);
    }
    return program;
}

}  // namespace

std::wstring DefaultImageProgram(AppState& state) {
    return adopt(associatedProgram(ImageProbePath(state.TempDir), kImageProbeContent, true), state.ImageProgram,
                 L"PrgImg");
}

std::wstring DefaultVideoProgram(AppState& state) {
    return adopt(associatedProgram(VideoProbePath(state.TempDir), kVideoProbeContent, false), state.VideoProgram,
                 L"PrgVideo");
}

}  // namespace snapmoth
