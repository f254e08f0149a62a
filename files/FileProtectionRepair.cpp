#include "files/FileProtectionRepair.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/ActionLog.h"
#include "app/Findings.h"
#include "app/Log.h"
#include "app/RemovalState.h"
#include "files/QuarantineText.h"
#include "platform/DynamicFunctions.h"
#include "platform/Platform.h"

namespace {

constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// Room for the library's path and a suffix with a number of up to three digits.
constexpr std::size_t kNameSize = MAX_PATH + 8;
// How many names the temporary copy and the parked library may try beside the library.
constexpr unsigned kNamesTried = 1000;

struct LibraryPaths {
    char library[MAX_PATH + 1];
    char temporary[kNameSize];
    char parked[kNameSize];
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

// Reads a whole file that no one may write meanwhile; false when it cannot be read whole.
bool ReadWhole(const char* path, std::vector<std::uint8_t>& bytes) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(file, nullptr);
    bool whole = size != INVALID_FILE_SIZE;
    if (whole) {
        bytes.resize(size);
        DWORD read = 0;
        whole = ReadFile(file, bytes.data(), size, &read, nullptr) && read == size;
    }
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return whole;
}

// Writes the repaired bytes into the temporary copy and flushes them, so that the copy is complete
// on the disk before any name is moved onto it.
bool WriteWholeToDisk(const char* path, const std::vector<std::uint8_t>& bytes) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                 written == bytes.size() && FlushFileBuffers(file);
    const DWORD error = GetLastError();
    const bool closed = CloseHandle(file) != FALSE;
    if (!whole) SetLastError(error);
    return closed && whole;
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Copies `source` beside the library under "<library><suffix>", or, when an entry that the copy
// may not replace holds that name (a folder, a link, a read-only file, whoever put it there),
// under the first of "<library><suffix>1", "<library><suffix>2", ... that it can take: a name
// planted beside the library never stops the repair. `name` receives the name taken. False, with
// Windows' error, when the copy fails for another reason or every name is held.
bool CopyToFreeName(const char* source, const char* library, const char* suffix, char (&name)[kNameSize]) {
    for (unsigned number = 0; number < kNamesTried; ++number) {
        if (number == 0) {
            std::snprintf(name, sizeof name, "%s%s", library, suffix);
        } else {
            std::snprintf(name, sizeof name, "%s%s%u", library, suffix, number);
        }
        if (CopyFileA(source, name, FALSE)) return true;
        const DWORD error = GetLastError();
        if (!Exists(name)) {
            SetLastError(error);
            return false;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

// Puts the repaired copy under the library's name and leaves the patched library at the parked
// name. One rename over the library keeps a complete library under its name throughout; a library
// that Windows has loaded cannot be replaced, only renamed, so it is moved aside first, and a run
// stopped between the two moves is finished by the next one (see RepairFileProtectionDll).
bool PutRepairedCopyInPlace(LibraryPaths& paths, std::string& failure) {
    if (!CopyToFreeName(paths.library, paths.library, ".vir", paths.parked)) {
        failure = ErrorText("the patched library could not be kept aside", GetLastError());
        return false;
    }
    if (DynamicFunctionSlots.MoveFileExA(paths.temporary, paths.library, kReplace)) return true;
    if (!DynamicFunctionSlots.MoveFileExA(paths.library, paths.parked, kReplace)) {
        failure = ErrorText("it could not be moved aside", GetLastError());
        DeleteFileA(paths.parked);
        return false;
    }
    if (DynamicFunctionSlots.MoveFileExA(paths.temporary, paths.library, kReplace)) return true;
    failure = ErrorText("the repaired copy could not take its name", GetLastError());
    MoveFileA(paths.parked, paths.library);
    return false;
}

// Drops the temporary copy; a resumed repair also puts the parked library back under its name.
void Abandon(const LibraryPaths& paths, bool resuming) {
    DeleteFileA(paths.temporary);
    if (resuming) MoveFileA(paths.parked, paths.library);
}

bool ReadVersion(OSVERSIONINFOA& version) {
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version);
}

bool HasProtectionLibrary(const OSVERSIONINFOA& version) {
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5;
}

// The patched library, parked under its own name, goes at the next start of Windows, when nothing
// holds it any more; the Windows of an offline drive holds nothing, so there it goes at once.
void DiscardParkedLibrary(const char* parked) {
    if (!OfflineSystem) {
        DynamicFunctionSlots.MoveFileExA(parked, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        return;
    }
    const bool deleted = DeleteFileA(parked) != FALSE;
    const DWORD error = deleted ? 0 : GetLastError();
    FormatMessageLine(deleted ? "%s: (deleted)" : "%s: (WARNING: delete failed)", parked);
    LogAction({ActionKind::File, parked}, deleted ? ActionResult::Done : ActionResult::Failed, error);
}

int NotRepaired(const LibraryPaths& paths, const std::string& failure) {
    FormatMessageLine("%s: found to be modified. But it could not be repaired: %s.", paths.library, failure.c_str());
    LogAction({ActionKind::Library, paths.library}, ActionResult::Failed);
    ++RemovalCounters.UnrepairedFiles;
    return kProtectionNotRepaired;
}

// The temporary copy could not be made or read: the library is read where it is, so that a patched
// library is never passed over without a word.
int CheckWithoutCopy(const LibraryPaths& paths, const char* source, const std::string& failure) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWhole(source, bytes)) {
        FormatMessageLine("%s: (WARNING: not checked for the worm's change, %s)", paths.library,
                          ErrorText("it could not be read", GetLastError()).c_str());
        LogAction({ActionKind::Library, paths.library}, ActionResult::Failed);
        return kProtectionCheckImpossible;
    }
    if (!FindFileProtectionPatch(bytes.data(), bytes.size())) return kProtectionIntact;
    return NotRepaired(paths, failure);
}

}  // namespace

int RepairFileProtectionDll() {
    OSVERSIONINFOA version;
    if (!ReadVersion(version)) return kProtectionCheckImpossible;
    if (!HasProtectionLibrary(version)) return kProtectionIntact;

    LibraryPaths paths;
    if (!BuildPaths(version, paths)) return kProtectionCheckImpossible;
    // Only the parked library left means a repair was stopped after moving the library aside: the
    // repair starts again from the parked library.
    const bool resuming = !Exists(paths.library) && Exists(paths.parked);
    const char* source = resuming ? paths.parked : paths.library;
    // A library that is not there holds no patch.
    if (!Exists(source)) return kProtectionCheckImpossible;
    if (!CopyToFreeName(source, paths.library, ".tmp", paths.temporary))
        return CheckWithoutCopy(paths, source, ErrorText("no temporary copy of it could be made", GetLastError()));
    std::vector<std::uint8_t> bytes;
    if (!ReadWhole(paths.temporary, bytes)) {
        const DWORD error = GetLastError();
        DeleteFileA(paths.temporary);
        return CheckWithoutCopy(paths, source, ErrorText("its temporary copy could not be read", error));
    }
    std::optional<std::size_t> patch = FindFileProtectionPatch(bytes.data(), bytes.size());
    if (!patch) {
        Abandon(paths, resuming);
        return kProtectionIntact;
    }

    bytes[*patch] = 0x8B;
    bytes[*patch + 1] = 0xC6;
    if (!WriteWholeToDisk(paths.temporary, bytes)) {
        const std::string failure = ErrorText("its repaired copy could not be written", GetLastError());
        Abandon(paths, resuming);
        return NotRepaired(paths, failure);
    }
    std::string failure;
    bool inPlace = false;
    if (resuming) {
        inPlace = DynamicFunctionSlots.MoveFileExA(paths.temporary, paths.library, kReplace) != FALSE;
        if (!inPlace) failure = ErrorText("the repaired copy could not take its name", GetLastError());
    } else {
        inPlace = PutRepairedCopyInPlace(paths, failure);
    }
    if (!inPlace) {
        Abandon(paths, resuming);
        return NotRepaired(paths, failure);
    }
    FormatMessageLine("%s: found to be modified. \nRepaired file and flushed changes to disk\n", paths.library);
    LogAction({ActionKind::Library, paths.library}, ActionResult::Done);
    ++RemovalCounters.RepairedFiles;
    DiscardParkedLibrary(paths.parked);
    return kProtectionRepaired;
}

bool FileProtectionRepairInterrupted() {
    OSVERSIONINFOA version;
    LibraryPaths paths;
    if (!ReadVersion(version) || !HasProtectionLibrary(version)) return false;
    return BuildPaths(version, paths) && !Exists(paths.library) && Exists(paths.parked);
}

void FindFileProtectionPatchOnly() {
    OSVERSIONINFOA version;
    LibraryPaths paths;
    if (!ReadVersion(version) || !HasProtectionLibrary(version) || !BuildPaths(version, paths)) return;
    std::vector<std::uint8_t> bytes;
    if (!ReadWhole(paths.library, bytes) || !FindFileProtectionPatch(bytes.data(), bytes.size())) return;
    RecordFound(FoundKind::Library, 1, {ActionKind::Library, paths.library}, "%s: (found)", paths.library);
}
