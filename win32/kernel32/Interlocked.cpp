#include "kernel32/Exports.h"
#include <atomic>

#include "win32/kernel32.h"

LONG WINAPI InterlockedIncrement(LONG volatile* addend) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(addend)).fetch_add(1) + 1;
}

LONG WINAPI InterlockedDecrement(LONG volatile* addend) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(addend)).fetch_sub(1) - 1;
}

WIN32_EXPORT("KERNEL32.DLL", InterlockedIncrement);
WIN32_EXPORT("KERNEL32.DLL", InterlockedDecrement);
