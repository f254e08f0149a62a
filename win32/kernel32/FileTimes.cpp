// Setting the time stamps of an open file. A Linux file system keeps no creation time that can
// be set: the layer reports the status-change time as the creation time and cannot change it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "kernel32/Exports.h"
#include "kernel32/FileErrors.h"
#include "kernel32/FileObject.h"
#include "kernel32/ListingAhead.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

using namespace win32;

namespace {

timespec ToTimespec(const FILETIME* time) {
    if (time == nullptr) return timespec{0, UTIME_OMIT};
    // 100-nanosecond steps since 1601-01-01.
    const std::uint64_t ticks = (std::uint64_t{time->dwHighDateTime} << 32) | time->dwLowDateTime;
    const std::uint64_t seconds = ticks / 10000000ULL;
    timespec result{};
    result.tv_sec = static_cast<time_t>(seconds) - static_cast<time_t>(11644473600LL);
    result.tv_nsec = static_cast<long>((ticks % 10000000ULL) * 100);
    return result;
}

}  // namespace

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccessTime, const FILETIME* lastWriteTime) {
    FileObject* object = WritableFileOf(file);
    if (object == nullptr) return FALSE;
    const timespec times[2] = {ToTimespec(lastAccessTime), ToTimespec(lastWriteTime)};
    const FolderChange change(object->folder->Descriptor());
    if (::futimens(object->descriptor, times) != 0) {
        SetLastError(ErrnoToWin32(errno));
        return FALSE;
    }
    return TRUE;
}

WIN32_EXPORT("KERNEL32.DLL", SetFileTime);
