// Critical sections: a lock that the owning thread may enter again, kept in the caller's
// CRITICAL_SECTION as Windows keeps it (LockCount -1 when free, the owner's thread id).
#include <atomic>
#include <thread>

#include "kernel32/Exports.h"
#include "win32/process.h"

namespace {

// Host threads stand for the machine's threads of this process; each needs an owner mark of its own.
HANDLE ThreadMark() {
    static std::atomic<ULONG_PTR> next{1};
    thread_local ULONG_PTR mark = next.fetch_add(1);
    return reinterpret_cast<HANDLE>(mark);
}

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->DebugInfo = nullptr;
    section->LockCount = -1;
    section->RecursionCount = 0;
    section->OwningThread = nullptr;
    section->LockSemaphore = nullptr;
    section->SpinCount = 0;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
    HANDLE self = ThreadMark();
    std::atomic_ref<HANDLE> owner(section->OwningThread);
    if (owner.load() == self) {
        ++section->RecursionCount;
        return;
    }
    std::atomic_ref<LONG> lock(section->LockCount);
    for (LONG free = -1; !lock.compare_exchange_weak(free, 0); free = -1) std::this_thread::yield();
    owner.store(self);
    section->RecursionCount = 1;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
    if (--section->RecursionCount > 0) return;
    std::atomic_ref<HANDLE>(section->OwningThread).store(nullptr);
    std::atomic_ref<LONG>(section->LockCount).store(-1);
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) { section->LockCount = -1; }

WIN32_EXPORT("KERNEL32.DLL", InitializeCriticalSection);
WIN32_EXPORT("KERNEL32.DLL", EnterCriticalSection);
WIN32_EXPORT("KERNEL32.DLL", LeaveCriticalSection);
WIN32_EXPORT("KERNEL32.DLL", DeleteCriticalSection);
