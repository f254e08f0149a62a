// Handles to processes and threads of the machine, with the access they were opened for.
#pragma once

#include "kernel32/Handles.h"

namespace win32 {

struct ProcessObject : KernelObject {
    ProcessObject(DWORD id, DWORD granted) : processId(id), access(granted) {}
    DWORD processId;
    DWORD access;
};

struct ThreadObject : KernelObject {
    ThreadObject(DWORD id, DWORD granted) : threadId(id), access(granted) {}
    DWORD threadId;
    DWORD access;
};

// The pseudo handles of GetCurrentProcess and GetCurrentThread.
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
inline HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

// The ids the program itself runs under on the machine: the first multiples of four from 3840
// that no process or thread of machine.json uses.
DWORD OwnProcessId();
DWORD OwnThreadId();

}  // namespace win32
