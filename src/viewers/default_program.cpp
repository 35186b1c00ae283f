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

}  // namespace

std::wstring DefaultImageProgram(AppState& state) {
    std::wstring program = associatedProgram(ImageProbePath(state.TempDir), kImageProbeContent, true);
    if (!program.empty()) {
        state.ImageProgram = program;
        modRegistre::StoreSetting(L"PrgImg", program);
    }
    return program;
}

std::wstring DefaultVideoProgram(AppState& state) {
    std::wstring program = associatedProgram(VideoProbePath(state.TempDir), kVideoProbeContent, false);
    if (!program.empty()) {
        state.VideoProgram = program;
        modRegistre::StoreSetting(L"PrgVideo", program);
    }
    return program;
}

}  // namespace snapmoth
