// Named semaphores of at most one count, shared by every process that runs against the same
// image. The count is an exclusive lock on a file outside the image, so the system gives it back
// when the holding process ends, as Windows does when it closes the last handle.
#include "kernel32/Exports.h"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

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

std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
    return hash;
}

std::filesystem::path LockFileFor(const std::string& name) {
    std::filesystem::path directory = std::filesystem::temp_directory_path() / "mendrix-semaphores";
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    std::string scope = HasCurrentMachine() ? CurrentMachine().Root().string() : std::string("(host)");
    char key[40];
    std::snprintf(key, sizeof key, "%016llx-%016llx", static_cast<unsigned long long>(Fnv1a(scope)),
                  static_cast<unsigned long long>(Fnv1a(name)));
    return directory / (std::string(key) + ".lock");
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
    std::filesystem::path lockFile = LockFileFor(name);
    bool existed = std::filesystem::exists(lockFile);
    int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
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
