// Files of the image: opening with Windows' dispositions and sharing rules, reading, writing,
// attributes.
#include "kernel32/Exports.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "hive/AtomicFile.h"
#include "kernel32/Devices.h"
#include "kernel32/DosAttributes.h"
#include "kernel32/FileErrors.h"
#include "kernel32/FileObject.h"
#include "kernel32/FolderHandles.h"
#include "kernel32/ListingAhead.h"
#include "kernel32/PathArguments.h"
#include "machine/Machine.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace win32 {

namespace {

// The file object of a handle opened with one of the `rights`; null, with the last error set, for
// any other.
FileObject* FileOpenedFor(HANDLE file, DWORD rights) {
    FileObject* object = LookupHandleAs<FileObject>(file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!(object->access & rights)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

}  // namespace

FileObject* WritableFileOf(HANDLE file) { return FileOpenedFor(file, GENERIC_WRITE | GENERIC_ALL); }

DWORD ErrnoToWin32(int error) {
    switch (error) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ELOOP: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENOSPC: return ERROR_DISK_FULL;
        case EROFS: return ERROR_WRITE_PROTECT;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EIO: return ERROR_READ_FAULT;
        default: return ERROR_ACCESS_DENIED;
    }
}

std::optional<HostPath> ResolveForCall(LPCSTR fileName) {
    std::optional<HostLocation> location = LocateArgument(fileName);
    if (!location) return std::nullopt;
    return HostPath{location->HostPath(), location->exists};
}

namespace {

HANDLE OpenLocatedFile(const std::optional<HostLocation>& location, DWORD desiredAccess, DWORD shareMode,
                       DWORD creationDisposition, DWORD flagsAndAttributes) {
    if (!location) return INVALID_HANDLE_VALUE;
    struct stat info = location->info;
    bool exists = location->exists;
    if (exists && S_ISDIR(info.st_mode) && (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS))
        return OpenFolderHandle(*location, desiredAccess, creationDisposition);
    if (exists && !S_ISREG(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);  // a directory, or a link that the layer never follows
        return INVALID_HANDLE_VALUE;
    }
    bool wantsWrite = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    bool wantsRead = (desiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
    bool truncates = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
    switch (creationDisposition) {
        case CREATE_NEW:
            if (exists) {
                SetLastError(ERROR_FILE_EXISTS);
                return INVALID_HANDLE_VALUE;
            }
            break;
        case OPEN_EXISTING:
        case TRUNCATE_EXISTING:
            if (!exists) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return INVALID_HANDLE_VALUE;
            }
            break;
        case CREATE_ALWAYS:
        case OPEN_ALWAYS:
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    // Only a call that changes the file reads or writes its attributes.
    const bool changesFile = !exists || wantsWrite || truncates;
    const std::string attributePath = changesFile ? location->ShortHostPath() : std::string();
    // A write in place would reach every other name of the file too: a hard link planted in the
    // image could carry it to any file of the host. Files the program rewrites whole are
    // replaced instead (below).
    if (exists && wantsWrite && !truncates && info.st_nlink > 1) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (exists) {
        // Windows refuses to write a read-only file, and to replace a hidden or system file
        // unless the caller asks for the same attributes. Reading needs no attributes.
        if (wantsWrite || truncates) {
            DWORD attributes = DosAttributesOf(attributePath, info);
            bool readOnlyConflict = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
            DWORD guarded = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
            bool hiddenConflict = creationDisposition == CREATE_ALWAYS && (guarded & ~flagsAndAttributes) != 0;
            if (readOnlyConflict || hiddenConflict) {
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
        }
        if (!SharingAllows(info.st_dev, info.st_ino, desiredAccess, shareMode)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    }
    int accessFlags = wantsWrite ? (wantsRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    // Emptying a file in place would write every other name of it too: a hard link planted in
    // the image could carry the new content to any file of the host. The emptied file is a new
    // one put in its place.
    bool replaces = exists && truncates;
    std::optional<FolderChange> change;
    if (!exists || replaces) change.emplace(location->Folder());
    DWORD keptAttributes = replaces ? DosAttributesOf(attributePath, info) : 0;
    const hive::Inheritance inheritance = location->onHost ? hive::Inheritance::NewFile : hive::Inheritance::KeepsTheOld;
    int descriptor = replaces ? hive::ReplaceWithEmptyFile(location->Folder(), location->name, accessFlags, inheritance)
                              : ::openat(location->Folder(), location->name.c_str(),
                                         accessFlags | O_NOFOLLOW | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL), 0644);
    if (descriptor < 0) {
        SetLastError(ErrnoToWin32(errno));
        return INVALID_HANDLE_VALUE;
    }
    if (!exists || creationDisposition == CREATE_ALWAYS) {
        DWORD requested = flagsAndAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
        WriteEntryAttributes(*location, requested | FILE_ATTRIBUTE_ARCHIVE);
    } else if (replaces) {
        WriteEntryAttributes(*location, keptAttributes);
    }
    // A file opened as it was keeps the identity it was looked up with; a new one has its own.
    if (!exists || replaces) ::fstat(descriptor, &info);
    auto file = std::make_unique<FileObject>(descriptor, wantsWrite ? location->HostPath() : std::string(),
                                             info.st_dev, info.st_ino, desiredAccess, shareMode);
    if (wantsWrite) file->folder = location->folder;
    if (exists && !wantsWrite && !truncates && !(shareMode & FILE_SHARE_WRITE))
        file->steadySize = static_cast<std::uint64_t>(info.st_size);
    HANDLE handle = NewHandle(std::move(file));
    bool reportsExisting = exists && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL SetLocatedAttributes(const std::optional<HostLocation>& location, DWORD attributes) {
    if (!location) return FALSE;
    if (!location->exists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!WriteEntryAttributes(*location, attributes)) {
        SetLastError(ErrnoToWin32(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetLocatedAttributes(const std::optional<HostLocation>& location) {
    if (!location) return INVALID_FILE_ATTRIBUTES;
    std::optional<DWORD> attributes = location->exists ? ReadDosAttributes(location->ShortHostPath()) : std::nullopt;
    if (!attributes) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return *attributes;
}

}  // namespace

}  // namespace win32

using namespace win32;

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    if (HasDevicePrefix(fileName)) {
        std::optional<std::string> path = PathArgument(fileName);
        return path ? OpenDevicePath(*path) : INVALID_HANDLE_VALUE;
    }
    return OpenLocatedFile(LocateArgument(fileName), desiredAccess, shareMode, creationDisposition,
                           flagsAndAttributes);
}

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    if (HasDevicePrefix(fileName)) {
        std::optional<std::string> path = PathArgument(fileName);
        return path ? OpenDevicePath(*path) : INVALID_HANDLE_VALUE;
    }
    return OpenLocatedFile(LocateArgument(fileName), desiredAccess, shareMode, creationDisposition,
                           flagsAndAttributes);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    FileObject* object = WritableFileOf(file);
    if (object == nullptr) return FALSE;
    // A drive whose room machine.json limits takes what the write adds to the file's end.
    struct stat info {};
    const off_t position = ::lseek(object->descriptor, 0, SEEK_CUR);
    if (position >= 0 && ::fstat(object->descriptor, &info) == 0) {
        const off_t end = position + static_cast<off_t>(bytesToWrite);
        const auto added = static_cast<std::uint64_t>(end > info.st_size ? end - info.st_size : 0);
        if (added != 0 && !CurrentMachine().TakeDriveRoom(object->hostPath, added)) {
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
    }
    const FolderChange change(object->folder->Descriptor());
    const char* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        ssize_t written = ::write(object->descriptor, bytes + done, bytesToWrite - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
            if (bytesWritten != nullptr) *bytesWritten = done;
            return FALSE;
        }
        done += static_cast<DWORD>(written);
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    return TRUE;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
    if (bytesRead != nullptr) *bytesRead = 0;
    FileObject* object = FileOpenedFor(file, GENERIC_READ | GENERIC_ALL);
    if (object == nullptr) return FALSE;
    char* bytes = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < bytesToRead) {
        ssize_t got = ::read(object->descriptor, bytes + done, bytesToRead - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            SetLastError(ERROR_READ_FAULT);
            if (bytesRead != nullptr) *bytesRead = done;
            return FALSE;
        }
        if (got == 0) break;
        done += static_cast<DWORD>(got);
    }
    if (bytesRead != nullptr) *bytesRead = done;
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
    if (std::optional<BOOL> flushed = FlushFolderHandle(file)) return *flushed;
    FileObject* object = LookupHandleAs<FileObject>(file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (::fsync(object->descriptor) != 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE object) {
    if (!CloseKernelHandle(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
    return SetLocatedAttributes(LocateArgument(fileName), attributes);
}

BOOL WINAPI SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
    return SetLocatedAttributes(LocateArgument(fileName), attributes);
}

DWORD WINAPI GetFileAttributesA(LPCSTR fileName) { return GetLocatedAttributes(LocateArgument(fileName)); }

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) { return GetLocatedAttributes(LocateArgument(fileName)); }

WIN32_EXPORT("KERNEL32.DLL", CreateFileA);
WIN32_EXPORT("KERNEL32.DLL", CreateFileW);
WIN32_EXPORT("KERNEL32.DLL", WriteFile);
WIN32_EXPORT("KERNEL32.DLL", ReadFile);
WIN32_EXPORT("KERNEL32.DLL", FlushFileBuffers);
WIN32_EXPORT("KERNEL32.DLL", CloseHandle);
WIN32_EXPORT("KERNEL32.DLL", SetFileAttributesA);
WIN32_EXPORT("KERNEL32.DLL", SetFileAttributesW);
WIN32_EXPORT("KERNEL32.DLL", GetFileAttributesA);
WIN32_EXPORT("KERNEL32.DLL", GetFileAttributesW);
