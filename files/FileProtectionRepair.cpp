#include "files/FileProtectionRepair.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/Log.h"
#include "app/RemovalState.h"

namespace {

struct LibraryPaths {
    char library[MAX_PATH + 1];
    char temporary[MAX_PATH + 8];
    char parked[MAX_PATH + 8];
};

bool BuildPaths(const OSVERSIONINFOA& version, LibraryPaths& paths) {
    char directory[MAX_PATH];
    UINT length = GetSystemDirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) return false;
    const char* separator = directory[length - 1] == '\\' ? "" : "\\";
    const char* name = version.dwMajorVersion == 5 && version.dwMinorVersion == 0 ? "sfc.dll" : "sfc_os.dll";
    int written = std::snprintf(paths.library, sizeof paths.library, "%s%s%s", directory, separator, name);
    if (written < 0 || written >= MAX_PATH) return false;
    std::snprintf(paths.temporary, sizeof paths.temporary, "%s.tmp", paths.library);
    std::snprintf(paths.parked, sizeof paths.parked, "%s.vir", paths.library);
    return true;
}

// Reads the whole temporary copy; false when it cannot be read whole.
bool ReadWhole(const char* path, std::vector<std::uint8_t>& bytes) {
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(file, nullptr);
    bool whole = size != INVALID_FILE_SIZE;
    if (whole) {
        bytes.resize(size);
        DWORD read = 0;
        whole = ReadFile(file, bytes.data(), size, &read, nullptr) && read == size;
    }
    CloseHandle(file);
    return whole;
}

bool WriteWhole(const char* path, const std::vector<std::uint8_t>& bytes) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                 written == bytes.size();
    return CloseHandle(file) && whole;
}

int NotRepaired(const LibraryPaths& paths) {
    FormatMessageLine("%s: found to be modified. But it could not be repaired.", paths.library);
    WriteLogLine();
    return kProtectionNotRepaired;
}

}  // namespace

int RepairFileProtectionDll() {
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return kProtectionCheckImpossible;
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion < 5) return kProtectionIntact;

    LibraryPaths paths;
    if (!BuildPaths(version, paths)) return kProtectionCheckImpossible;
    if (!CopyFileA(paths.library, paths.temporary, FALSE)) return kProtectionCheckImpossible;
    std::vector<std::uint8_t> bytes;
    if (!ReadWhole(paths.temporary, bytes)) {
        DeleteFileA(paths.temporary);
        return kProtectionCheckImpossible;
    }
    std::optional<std::size_t> patch = FindFileProtectionPatch(bytes.data(), bytes.size());
    if (!patch) {
        DeleteFileA(paths.temporary);
        return kProtectionIntact;
    }

    bytes[*patch] = 0x8B;
    bytes[*patch + 1] = 0xC6;
    if (!WriteWhole(paths.temporary, bytes)) {
        DeleteFileA(paths.temporary);
        return NotRepaired(paths);
    }
    MoveFileA(paths.library, paths.parked);
    if (!MoveFileExA(paths.temporary, paths.library, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(paths.temporary);
        MoveFileA(paths.parked, paths.library);
        return NotRepaired(paths);
    }
    MoveFileExA(paths.parked, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    FormatMessageLine("%s: found to be modified. \nRepaired file and flushed changes to disk\n", paths.library);
    WriteLogLine();
    ++RemovalCounters.RepairedFiles;
    return kProtectionRepaired;
}
