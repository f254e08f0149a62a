// A handle to a process of the machine, with the access it was opened for.
#pragma once

#include "kernel32/Handles.h"

namespace win32 {

struct ProcessObject : KernelObject {
    ProcessObject(DWORD id, DWORD granted) : processId(id), access(granted) {}
    DWORD processId;
    DWORD access;
};

// The pseudo handle of GetCurrentProcess.
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

// The ids the program itself runs under on the machine: the first multiples of four from 3840
// that no process of machine.json uses.
DWORD OwnProcessId();
DWORD OwnThreadId();

}  // namespace win32
