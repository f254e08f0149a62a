// The C library's file access for paths of the machine.
#include <cstdio>

#include "kernel32/FileErrors.h"
#include "win32/crt.h"
#include "win32/errors.h"

std::FILE* OpenMachineFile(const char* path, const char* mode) {
    std::optional<win32::HostPath> host = win32::ResolveForCall(path);
    if (!host) return nullptr;
    // fopen follows a symbolic link: refuse one, as every other access to the image does.
    if (host->exists && std::filesystem::is_symlink(host->path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return std::fopen(host->path.c_str(), mode);
}
