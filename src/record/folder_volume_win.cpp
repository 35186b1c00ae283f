#include "record/folder_volume_win.h"

#include <windows.h>
#include <winternl.h>

namespace snapmoth {
namespace {

using QueryVolume = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FS_INFORMATION_CLASS);

QueryVolume queryVolume() {
    static const auto query = reinterpret_cast<QueryVolume>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryVolumeInformationFile")));
    return query;
}

}  // namespace

FolderVolume::FolderVolume(const std::wstring& folder)
    : folder_(folder),
      handle_(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}

std::optional<std::uint64_t> FolderVolume::freeBytes() const {
    // What GetDiskFreeSpaceEx asks the volume, on the handle kept.
    if (const QueryVolume query = queryVolume(); query && handle_) {
        FILE_FS_FULL_SIZE_INFORMATION size{};
        IO_STATUS_BLOCK status{};
        if (NT_SUCCESS(query(handle_.get(), &status, &size, sizeof size, FileFsFullSizeInformation)))
            return static_cast<std::uint64_t>(size.CallerAvailableAllocationUnits.QuadPart) *
                   size.SectorsPerAllocationUnit * size.BytesPerSector;
    }
    ULARGE_INTEGER freeBytes{};
    if (!GetDiskFreeSpaceExW(folder_.c_str(), &freeBytes, nullptr, nullptr)) return std::nullopt;
    return freeBytes.QuadPart;
}

}  // namespace snapmoth
