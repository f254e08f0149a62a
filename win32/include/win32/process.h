// kernel32: the running process and its threads, other processes, and critical sections.
#pragma once

#include "win32/types.h"

// Access rights of a process.
#define PROCESS_TERMINATE 0x0001UL
#define PROCESS_CREATE_THREAD 0x0002UL
#define PROCESS_VM_OPERATION 0x0008UL
#define PROCESS_VM_READ 0x0010UL
#define PROCESS_VM_WRITE 0x0020UL
#define PROCESS_DUP_HANDLE 0x0040UL
#define PROCESS_CREATE_PROCESS 0x0080UL
#define PROCESS_SET_QUOTA 0x0100UL
#define PROCESS_SET_INFORMATION 0x0200UL
#define PROCESS_QUERY_INFORMATION 0x0400UL
#define PROCESS_SUSPEND_RESUME 0x0800UL
#define PROCESS_ALL_ACCESS 0x001F0FFFUL

// Pseudo handles: they stand for the caller's own process and thread and need no closing.
HANDLE WINAPI GetCurrentProcess();
DWORD WINAPI GetCurrentProcessId();
HANDLE WINAPI GetCurrentThread();
DWORD WINAPI GetCurrentThreadId();
HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);

struct _RTL_CRITICAL_SECTION_DEBUG;

typedef struct _RTL_CRITICAL_SECTION {
    _RTL_CRITICAL_SECTION_DEBUG* DebugInfo;
    LONG LockCount;  // -1 when free
    LONG RecursionCount;
    HANDLE OwningThread;  // the owner's thread id
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, *PRTL_CRITICAL_SECTION, CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
