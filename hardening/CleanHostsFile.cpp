#include <cstdio>
#include <cstring>
#include <string>

#include "definition/ThreatDefinition.h"
#include "files/QuarantineText.h"
#include "hardening/HostsFile.h"
#include "platform/DynamicFunctions.h"

namespace {

// Writes the copy's bytes through to the disk, so that the rename never puts a file whose contents
// are still only in memory in place of the hosts file.
bool FlushToDisk(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file) != FALSE;
    return CloseHandle(file) && flushed;
}

// The folder of `path`: what comes before its last backslash. False, with ERROR_PATH_NOT_FOUND,
// when there is none or it does not fit.
bool FolderOf(const char* path, char (&folder)[MAX_PATH]) {
    const char* lastSeparator = std::strrchr(path, '\\');
    const std::size_t length = lastSeparator != nullptr ? static_cast<std::size_t>(lastSeparator - path) : 0;
    if (length == 0 || length >= MAX_PATH) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

}  // namespace

int CleanHostsFile(const char* path, int* neededChange, int* changed, std::string& failure) {
    *neededChange = 0;
    *changed = 0;
    std::FILE* hosts = OpenMachineFile(path, "r");
    if (hosts == nullptr) {
        failure = ErrorText("it could not be opened", GetLastError());
        return 0;
    }
    // A clean file needs no copy: it is read through once and left as it was.
    int wormLines = 0;
    if (!CopyHostsWithoutWormLines(hosts, nullptr, &wormLines)) {
        std::fclose(hosts);
        failure = "it could not be read through";
        return 0;
    }
    if (wormLines == 0) {
        std::fclose(hosts);
        return 1;
    }
    *neededChange = 1;
    // Read again from its start: opened anew rather than rewound, with the functions every
    // msvcrt.dll the program runs on exports.
    std::fclose(hosts);
    hosts = OpenMachineFile(path, "r");
    if (hosts == nullptr) {
        failure = ErrorText("it could not be opened again", GetLastError());
        return 0;
    }

    // The copy is made beside the hosts file: that folder is there whatever the temporary folder
    // is, and the copy then replaces the file within one folder.
    char folder[MAX_PATH];
    char temporaryName[MAX_PATH];
    if (!FolderOf(path, folder) || GetTempFileNameA(folder, "Hst", 0, temporaryName) == 0) {
        failure = ErrorText("no copy of it could be made beside it", GetLastError());
        std::fclose(hosts);
        return 0;
    }
    std::FILE* temporary = OpenMachineFile(temporaryName, "w");
    if (temporary == nullptr) {
        failure = ErrorText("its copy could not be opened", GetLastError());
        std::fclose(hosts);
        DeleteFileA(temporaryName);
        return 0;
    }
    int dropped = 0;
    bool written = CopyHostsWithoutWormLines(hosts, temporary, &dropped);
    std::fclose(hosts);
    // A copy that could not be written whole must never replace the hosts file.
    written = std::fclose(temporary) == 0 && written;
    if (!written || !FlushToDisk(temporaryName)) {
        failure = "its cleaned copy could not be written";
        DeleteFileA(temporaryName);
        return 0;
    }
    if (!DynamicFunctionSlots.MoveFileExA(temporaryName, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        failure = ErrorText("it could not be replaced by its cleaned copy", GetLastError());
        DeleteFileA(temporaryName);
        return 0;
    }
    *changed = 1;
    return 1;
}
