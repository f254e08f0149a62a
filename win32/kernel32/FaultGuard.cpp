// The handler stays installed once a guarded read has run: installing it for each read would cost
// two system calls per file of a drive walk. Jumping out of it skips no system call either: the
// handler runs with SA_NODEFER, so the signal mask is never changed and needs no restoring.
#include "kernel32/FaultGuard.h"

#include <setjmp.h>
#include <signal.h>

namespace win32 {
namespace {

struct Guard {
    sigjmp_buf jump;
    bool (*covers)(const void* address, void* context);
    void* context;
};

Guard* activeGuard = nullptr;
bool handlerInstalled = false;
struct sigaction previousOnSegv {};
struct sigaction previousOnBus {};

void OnFault(int signal, siginfo_t* info, void*) {
    if (activeGuard != nullptr && activeGuard->covers(info->si_addr, activeGuard->context))
        siglongjmp(activeGuard->jump, 1);
    // Not a guarded address: the disposition from before the guard takes over when the access
    // is retried on return.
    ::sigaction(signal, signal == SIGBUS ? &previousOnBus : &previousOnSegv, nullptr);
    handlerInstalled = false;
}

void InstallFaultHandler() {
    if (handlerInstalled) return;
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, &previousOnSegv);
    ::sigaction(SIGBUS, &action, &previousOnBus);
    handlerInstalled = true;
}

}  // namespace

BOOL ReadUnderGuard(BOOL (*read)(void* context), void* context, bool (*covers)(const void* address, void* context)) {
    InstallFaultHandler();
    Guard guard;
    guard.covers = covers;
    guard.context = context;
    Guard* outer = activeGuard;
    if (sigsetjmp(guard.jump, 0) != 0) {
        activeGuard = outer;
        return FALSE;
    }
    activeGuard = &guard;
    BOOL result = read(context);
    activeGuard = outer;
    return result;
}

}  // namespace win32
