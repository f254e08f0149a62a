// Moving and renaming files and folders of the image now, or at the next start of Windows.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "hive/WindowsMetadata.h"
#include "kernel32/DosAttributes.h"
#include "kernel32/Exports.h"
#include "kernel32/FileErrors.h"
#include "kernel32/FileObject.h"
#include "kernel32/ListingAhead.h"
#include "kernel32/PathArguments.h"
#include "kernel32/PendingRenames.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

constexpr DWORD kAllSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

BOOL ScheduleAtRestart(const std::string& source, const std::optional<std::string>& target, DWORD flags) {
    std::u16string targetText;
    if (target) targetText = (flags & MOVEFILE_REPLACE_EXISTING ? u"!" : u"") + PendingRenamePath(*target);
    LONG result = AppendPendingRename(PendingRenamePath(source), targetText);
    return result == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(result));
}

// A rename that never replaces an entry. Some file systems (ntfs-3g through FUSE among them) take
// no flags with a rename: there a file gets its new name as a second link, which fails as a rename
// would when the name is taken, and then loses the old one; a folder, which cannot be linked, is
// renamed once its new name is seen to be free.
int RenameWithoutReplacing(int fromFolder, const char* fromName, int toFolder, const char* toName, bool isFolder) {
    if (::renameat2(fromFolder, fromName, toFolder, toName, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return -1;
    if (isFolder) {
        struct stat taken {};
        if (::fstatat(toFolder, toName, &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return -1;
        }
        return ::renameat(fromFolder, fromName, toFolder, toName);
    }
    if (::linkat(fromFolder, fromName, toFolder, toName, 0) != 0) return -1;
    if (::unlinkat(fromFolder, fromName, 0) == 0) return 0;
    const int error = errno;
    ::unlinkat(toFolder, toName, 0);
    errno = error;
    return -1;
}

BOOL CopyThenDelete(const std::string& source, const std::string& target, DWORD flags) {
    std::u16string from = WideName(source);
    std::u16string to = WideName(target);
    if (!CopyFileW(reinterpret_cast<LPCWSTR>(from.c_str()), reinterpret_cast<LPCWSTR>(to.c_str()),
                   (flags & MOVEFILE_REPLACE_EXISTING) ? FALSE : TRUE))
        return FALSE;
    return DeleteFileW(reinterpret_cast<LPCWSTR>(from.c_str()));
}

BOOL MoveNow(const std::string& source, const std::string& target, DWORD flags) {
    std::optional<HostLocation> from = LocatePath(source);
    if (!from) return FALSE;
    struct stat fromInfo {};
    if (!from->exists || ::fstatat(from->Folder(), from->name.c_str(), &fromInfo, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(ERROR_FILE_NOT_FOUND);
    if (from->name == ".") return Fail(ERROR_ACCESS_DENIED);
    if (!S_ISLNK(fromInfo.st_mode) && !SharingAllows(fromInfo.st_dev, fromInfo.st_ino, DELETE, kAllSharing))
        return Fail(ERROR_SHARING_VIOLATION);
    std::optional<HostLocation> to = LocatePath(target);
    if (!to) return FALSE;
    struct stat toInfo {};
    bool replaces = to->exists && ::fstatat(to->Folder(), to->name.c_str(), &toInfo, AT_SYMLINK_NOFOLLOW) == 0;
    bool sameEntry = replaces && toInfo.st_ino == fromInfo.st_ino && toInfo.st_dev == fromInfo.st_dev;
    if (replaces && !sameEntry) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
        if (S_ISDIR(toInfo.st_mode) || S_ISDIR(fromInfo.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        // On the host a file of the run's own replaces nothing but a file: not a device, a pipe,
        // or a link that a rename would put the file in place of.
        if (to->onHost && !S_ISREG(toInfo.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        if (DosAttributesOf(to->ShortHostPath(), toInfo) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
        if (!SharingAllows(toInfo.st_dev, toInfo.st_ino, DELETE, kAllSharing)) return Fail(ERROR_SHARING_VIOLATION);
    }
    // A new name that differs in letter case only renames the entry itself.
    const std::string& newName = sameEntry ? std::string(target.substr(target.find_last_of("\\/") + 1)) : to->name;
    // The file put in place of another keeps that one's owner, access list and creation time, as
    // an NTFS driver keeps them (a new file of the driver would get its own). A file of the run's
    // own on the host is its own and takes nothing.
    if (replaces && !sameEntry && !to->onHost &&
        !hive::CarryWindowsMetadata(to->ShortHostPath(), from->ShortHostPath()))
        return Fail(ErrnoToWin32(errno));
    const FolderChange leaving(from->Folder());
    const FolderChange entering(to->Folder());
    const int renamed =
        replaces && !sameEntry
            ? ::renameat(from->Folder(), from->name.c_str(), to->Folder(), newName.c_str())
            : RenameWithoutReplacing(from->Folder(), from->name.c_str(), to->Folder(), newName.c_str(),
                                     S_ISDIR(fromInfo.st_mode));
    if (renamed != 0) {
        if (errno == EXDEV) {
            if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(fromInfo.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
            return CopyThenDelete(source, target, flags);
        }
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToWin32(errno));
    }
    if (S_ISDIR(fromInfo.st_mode)) CurrentMachine().ForgetFolders();
    return TRUE;
}

BOOL MoveOrSchedule(const std::optional<std::string>& source, LPCVOID targetArgument,
                    const std::optional<std::string>& target, DWORD flags) {
    if (!source || (targetArgument != nullptr && !target)) return FALSE;
    if (!CurrentMachine().Config().version.IsNT()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        if (flags & MOVEFILE_COPY_ALLOWED) return Fail(ERROR_INVALID_PARAMETER);
        return ScheduleAtRestart(*source, target, flags);
    }
    if (!target) return Fail(ERROR_INVALID_PARAMETER);
    return MoveNow(*source, *target, flags);
}

}  // namespace
}  // namespace win32

using namespace win32;

BOOL WINAPI MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
    std::optional<std::string> source = PathArgument(existingFileName);
    std::optional<std::string> target = newFileName != nullptr ? PathArgument(newFileName) : std::nullopt;
    return MoveOrSchedule(source, newFileName, target, flags);
}

// MoveFile works on both families (MoveFileEx only on the NT family) and, like MoveFileEx with
// MOVEFILE_COPY_ALLOWED, moves a file to another volume by copying it.
BOOL WINAPI MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
    std::optional<std::string> source = PathArgument(existingFileName);
    if (!source) return FALSE;
    if (newFileName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::optional<std::string> target = PathArgument(newFileName);
    if (!target) return FALSE;
    return MoveNow(*source, *target, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    std::optional<std::string> source = PathArgument(existingFileName);
    std::optional<std::string> target = newFileName != nullptr ? PathArgument(newFileName) : std::nullopt;
    return MoveOrSchedule(source, newFileName, target, flags);
}

WIN32_EXPORT("KERNEL32.DLL", MoveFileA);
WIN32_EXPORT("KERNEL32.DLL", MoveFileExA);
WIN32_EXPORT("KERNEL32.DLL", MoveFileExW);
