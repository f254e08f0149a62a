// Creating a folder of the image, and the full form of a path as Windows makes it.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "kernel32/Exports.h"
#include "kernel32/FileErrors.h"
#include "kernel32/ListingAhead.h"
#include "kernel32/PathArguments.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

using namespace win32;

BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
    std::optional<HostLocation> location = LocateArgument(pathName);
    if (!location) return FALSE;
    if (location->exists) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    const FolderChange change(location->Folder());
    if (::mkdirat(location->Folder(), location->name.c_str(), 0755) != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToWin32(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetFullPathNameA(LPCSTR fileName, DWORD size, LPSTR buffer, LPSTR* filePart) {
    std::optional<std::string> path = PathArgument(fileName);
    if (!path) return 0;
    DWORD error = ERROR_SUCCESS;
    std::optional<std::string> full = CurrentMachine().FullPath(*path, error);
    if (!full) {
        SetLastError(error);
        return 0;
    }
    std::string shown = AnsiName(*full);
    if (shown.size() + 1 > size) return static_cast<DWORD>(shown.size() + 1);
    std::memcpy(buffer, shown.c_str(), shown.size() + 1);
    if (filePart != nullptr) {
        char* separator = std::strrchr(buffer, '\\');
        *filePart = separator != nullptr && separator[1] != '\0' ? separator + 1 : nullptr;
    }
    return static_cast<DWORD>(shown.size());
}

WIN32_EXPORT("KERNEL32.DLL", CreateDirectoryA);
WIN32_EXPORT("KERNEL32.DLL", GetFullPathNameA);
