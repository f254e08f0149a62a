// Named semaphores of at most one count, shared by every process that runs against the same
// image. The count is an exclusive lock on the image's own folder, so the system gives it back
// when the holding process ends, as Windows does when it closes the last handle, and the image
// is locked whatever path reaches it (another spelling, a link to it, a bind mount). Nothing is
// made for the lock, inside the image or outside it. Every name of an image shares that one
// lock: the layer models the semaphore of a single-instance rule, one to a program.
#include "kernel32/Exports.h"
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "kernel32/Handles.h"
#include "machine/Machine.h"
#include "processes/MachineProcesses.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

struct SemaphoreObject : KernelObject {
    explicit SemaphoreObject(int descriptor) : descriptor(descriptor) {}
    ~SemaphoreObject() override { ::close(descriptor); }
    int descriptor;
    bool held = false;
};

// Whether another handle, of this process or another, holds the count now.
bool HeldElsewhere(int descriptor) {
    if (::flock(descriptor, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    ::flock(descriptor, LOCK_UN);
    return false;
}

}  // namespace
}  // namespace win32

using namespace win32;

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
    if (name == nullptr || maximumCount != 1 || initialCount != 1) {
        // Only the named single-count semaphore of a single-instance rule is modelled.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!HasCurrentMachine()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // A descriptor of its own, so that each handle's lock stands apart, as between processes.
    int descriptor = ::open(CurrentMachine().Root().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    bool existed = HeldElsewhere(descriptor);
    HANDLE handle = NewHandle(std::make_unique<SemaphoreObject>(descriptor));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    if (std::optional<DWORD> result = WaitForMachineObject(object)) return *result;
    SemaphoreObject* semaphore = LookupHandleAs<SemaphoreObject>(object);
    if (semaphore == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (semaphore->held) return WAIT_TIMEOUT;  // the one count is taken, by this very handle
    int operation = LOCK_EX | (milliseconds == INFINITE ? 0 : LOCK_NB);
    while (::flock(semaphore->descriptor, operation) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return WAIT_TIMEOUT;
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    semaphore->held = true;
    return WAIT_OBJECT_0;
}

BOOL WINAPI ReleaseSemaphore(HANDLE object, LONG releaseCount, LPLONG previousCount) {
    SemaphoreObject* semaphore = LookupHandleAs<SemaphoreObject>(object);
    if (semaphore == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!semaphore->held || releaseCount != 1) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (previousCount != nullptr) *previousCount = 0;
    ::flock(semaphore->descriptor, LOCK_UN);
    semaphore->held = false;
    return TRUE;
}

WIN32_EXPORT("KERNEL32.DLL", CreateSemaphoreA);
WIN32_EXPORT("KERNEL32.DLL", ReleaseSemaphore);
WIN32_EXPORT("KERNEL32.DLL", WaitForSingleObject);
