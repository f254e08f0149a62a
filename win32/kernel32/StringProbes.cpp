// IsBadStringPtr: whether a string can be read up to its terminator or a number of characters.
// The memory is read through process_vm_readv, which reports an unreadable page instead of
// faulting, as the probe under an exception handler does on Windows.
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "kernel32/Exports.h"
#include "win32/kernel32.h"

namespace {

// The process's own id, asked once per process (and again in a forked child): the probe runs for
// every path of a drive walk.
pid_t cachedProcessId = 0;
[[maybe_unused]] const int kForgetsIdAtFork = ::pthread_atfork(nullptr, nullptr, [] { cachedProcessId = 0; });

pid_t OwnProcessId() {
    if (cachedProcessId == 0) cachedProcessId = ::getpid();
    return cachedProcessId;
}

template <typename Char>
BOOL IsBadString(const Char* text, UINT_PTR maximum) {
    if (maximum == 0) return FALSE;
    if (text == nullptr) return TRUE;
    const auto page = static_cast<UINT_PTR>(::sysconf(_SC_PAGESIZE));
    auto address = reinterpret_cast<UINT_PTR>(text);
    UINT_PTR end = address + maximum * sizeof(Char);
    char copy[4096];
    while (address < end) {
        // One page at a time: a read that crosses into an unmapped page fails as a whole.
        UINT_PTR chunk = std::min<UINT_PTR>({page - address % page, end - address, UINT_PTR{sizeof copy}});
        iovec local{copy, chunk};
        iovec remote{reinterpret_cast<void*>(address), chunk};
        ssize_t got = ::process_vm_readv(OwnProcessId(), &local, 1, &remote, 1, 0);
        // Where reading one's own memory this way is refused (a sandbox), the string stands.
        if (got < 0 && errno != EFAULT) return FALSE;
        if (got != static_cast<ssize_t>(chunk)) return TRUE;
        for (UINT_PTR offset = 0; offset + sizeof(Char) <= chunk; offset += sizeof(Char)) {
            Char unit;
            __builtin_memcpy(&unit, copy + offset, sizeof unit);
            if (unit == 0) return FALSE;
        }
        address += chunk;
    }
    return FALSE;
}

}  // namespace

BOOL WINAPI IsBadStringPtrA(LPCSTR text, UINT_PTR maximum) { return IsBadString(text, maximum); }

BOOL WINAPI IsBadStringPtrW(LPCWSTR text, UINT_PTR maximum) { return IsBadString(text, maximum); }

WIN32_EXPORT("KERNEL32.DLL", IsBadStringPtrA);
WIN32_EXPORT("KERNEL32.DLL", IsBadStringPtrW);
