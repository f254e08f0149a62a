// Deleting files and removing folders of the image, with the refusals of Windows: read-only
// files and folders, files open without delete sharing, folders that are not empty.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kernel32/DosAttributes.h"
#include "kernel32/Exports.h"
#include "kernel32/FileErrors.h"
#include "kernel32/FileObject.h"
#include "kernel32/ListingAhead.h"
#include "kernel32/PathArguments.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

BOOL DeleteLocated(const std::optional<HostLocation>& location) {
    if (!location) return FALSE;
    struct stat info {};
    if (!location->exists || ::fstatat(location->Folder(), location->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(ERROR_FILE_NOT_FOUND);
    if (S_ISDIR(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // A symbolic link is deleted itself, whatever it points to.
    if (!S_ISLNK(info.st_mode)) {
        if (DosAttributesOf(location->ShortHostPath(), info) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
        if (!SharingAllows(info.st_dev, info.st_ino, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
            return Fail(ERROR_SHARING_VIOLATION);
    }
    if (!S_ISLNK(info.st_mode) && DeleteWhenClosed(*location)) return TRUE;
    const FolderChange change(location->Folder());
    if (::unlinkat(location->Folder(), location->name.c_str(), 0) != 0) return Fail(ErrnoToWin32(errno));
    return TRUE;
}

BOOL RemoveLocatedDirectory(const std::optional<HostLocation>& location) {
    if (!location) return FALSE;
    struct stat info {};
    if (!location->exists || ::fstatat(location->Folder(), location->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(ERROR_FILE_NOT_FOUND);
    if (location->name == ".") return Fail(ERROR_ACCESS_DENIED);  // a drive's root
    if (!S_ISDIR(info.st_mode)) return Fail(ERROR_DIRECTORY);
    if (DosAttributesOf(location->ShortHostPath(), info) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
    const FolderChange change(location->Folder());
    if (::unlinkat(location->Folder(), location->name.c_str(), AT_REMOVEDIR) != 0)
        return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToWin32(errno));
    return TRUE;
}

}  // namespace
}  // namespace win32

using namespace win32;

BOOL WINAPI DeleteFileA(LPCSTR fileName) { return DeleteLocated(LocateArgument(fileName)); }

BOOL WINAPI DeleteFileW(LPCWSTR fileName) { return DeleteLocated(LocateArgument(fileName)); }

BOOL WINAPI RemoveDirectoryA(LPCSTR pathName) { return RemoveLocatedDirectory(LocateArgument(pathName)); }

BOOL WINAPI RemoveDirectoryW(LPCWSTR pathName) { return RemoveLocatedDirectory(LocateArgument(pathName)); }

WIN32_EXPORT("KERNEL32.DLL", DeleteFileA);
WIN32_EXPORT("KERNEL32.DLL", DeleteFileW);
WIN32_EXPORT("KERNEL32.DLL", RemoveDirectoryA);
WIN32_EXPORT("KERNEL32.DLL", RemoveDirectoryW);
