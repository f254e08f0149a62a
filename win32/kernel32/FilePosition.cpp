// The size of an open file and the position of its handle.
#include <unistd.h>

#include "kernel32/Exports.h"
#include "kernel32/FileObject.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

using namespace win32;

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    FileObject* object = LookupHandleAs<FileObject>(file);
    std::optional<std::uint64_t> known = object != nullptr ? FileSize(*object) : std::nullopt;
    if (!known) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    std::uint64_t size = *known;
    if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
    FileObject* object = LookupHandleAs<FileObject>(file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the distance is a signed 32-bit value; with one, the two form 64 bits.
    std::int64_t move = distanceHigh != nullptr
                            ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                                                        static_cast<std::uint32_t>(distance))
                            : distance;
    int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    if (moveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t current = ::lseek(object->descriptor, 0, SEEK_CUR);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : ::lseek(object->descriptor, 0, SEEK_END);
    if (base + move < 0) {
        ::lseek(object->descriptor, current, SEEK_SET);
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    off_t position = ::lseek(object->descriptor, base + move, SEEK_SET);
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(position) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

WIN32_EXPORT("KERNEL32.DLL", GetFileSize);
WIN32_EXPORT("KERNEL32.DLL", SetFilePointer);
