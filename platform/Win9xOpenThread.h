// OpenThread on Windows 95 and 98, which lack it: a new entry in the process's own handle table
// that points at the thread's database. The kernel structures are reached through accessors, so
// that the logic runs on the real 32-bit system and, in tests, on a process database made up in
// memory. Addresses are 32-bit linear addresses of that system.
#pragma once

#include "win32api.h"

// Thrown by an accessor for an address that cannot be read or written.
struct Win9xKernelFault {
    DWORD Address;
};

struct Win9xKernelAccess {
    DWORD (*ReadDword)(DWORD address);
    void (*WriteDword)(DWORD address, DWORD value);
    WORD (*ReadWord)(DWORD address);
    void (*WriteWord)(DWORD address, WORD value);
    // The current process database: what the thread information block holds at offset 0x30.
    DWORD (*CurrentProcessDatabase)();
    // The base address of KERNEL32.DLL in memory.
    DWORD (*KernelBase)();
    // Calls the kernel's table-growing service at `service` with its four arguments.
    DWORD (*CallTableService)(DWORD service, DWORD flags, DWORD table, DWORD size, DWORD mode);
};

// The kernel the emulation works on; null where no Windows 95 or 98 kernel can be reached.
extern const Win9xKernelAccess* Win9xKernel;

// Finds the table-growing service (entry 8 of KERNEL32's export address table), the id mask
// (the current process id XOR its database) and sets up the lock. False when any of it fails.
bool PrepareWin9xOpenThread();

// OpenThread's signature. Returns the new entry's number times four, or no handle when the
// table cannot grow.
HANDLE WINAPI Win9xOpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId);
