#include <sched.h>

#include <chrono>
#include <thread>

#include "kernel32/Exports.h"
#include "win32/kernel32.h"

void WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

WIN32_EXPORT("KERNEL32.DLL", Sleep);
