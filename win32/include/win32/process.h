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

// Access rights of a thread.
#define THREAD_TERMINATE 0x0001UL
#define THREAD_SUSPEND_RESUME 0x0002UL
#define THREAD_GET_CONTEXT 0x0008UL
#define THREAD_SET_CONTEXT 0x0010UL
#define THREAD_SET_INFORMATION 0x0020UL
#define THREAD_QUERY_INFORMATION 0x0040UL
#define THREAD_SET_THREAD_TOKEN 0x0080UL
#define THREAD_IMPERSONATE 0x0100UL
#define THREAD_DIRECT_IMPERSONATION 0x0200UL
#define THREAD_ALL_ACCESS 0x001F03FFUL

// Pseudo handles: they stand for the caller's own process and thread and need no closing.
HANDLE WINAPI GetCurrentProcess();
DWORD WINAPI GetCurrentProcessId();
HANDLE WINAPI GetCurrentThread();
DWORD WINAPI GetCurrentThreadId();
HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
HANDLE WINAPI OpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId);
BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);
BOOL WINAPI TerminateThread(HANDLE thread, DWORD exitCode);
// The previous suspend count, or 0xFFFFFFFF on failure.
DWORD WINAPI SuspendThread(HANDLE thread);
DWORD WINAPI ResumeThread(HANDLE thread);

// Another process's memory.
#define MEM_FREE 0x00010000UL
#define MEM_PRIVATE 0x00020000UL
#define MEM_MAPPED 0x00040000UL
#define MEM_IMAGE 0x01000000UL
#define PAGE_EXECUTE 0x10UL
#define PAGE_EXECUTE_READ 0x20UL
#define PAGE_EXECUTE_READWRITE 0x40UL
#define PAGE_EXECUTE_WRITECOPY 0x80UL
#define PAGE_GUARD 0x100UL

typedef struct _MEMORY_BASIC_INFORMATION {
    PVOID BaseAddress;
    PVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;    // MEM_COMMIT, MEM_RESERVE or MEM_FREE
    DWORD Protect;  // PAGE_*, 0 unless committed
    DWORD Type;     // MEM_IMAGE, MEM_MAPPED, MEM_PRIVATE; 0 when free
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;

BOOL WINAPI ReadProcessMemory(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T size, SIZE_T* bytesRead);
SIZE_T WINAPI VirtualQueryEx(HANDLE process, LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length);

// A thread's registers, as 64-bit Windows lays them out (16-byte aligned). Only the control
// registers and the segment selectors are ever filled here.
#define CONTEXT_AMD64 0x00100000UL
#define CONTEXT_CONTROL (CONTEXT_AMD64 | 0x1UL)
#define CONTEXT_INTEGER (CONTEXT_AMD64 | 0x2UL)
#define CONTEXT_SEGMENTS (CONTEXT_AMD64 | 0x4UL)
#define CONTEXT_FLOATING_POINT (CONTEXT_AMD64 | 0x8UL)
#define CONTEXT_DEBUG_REGISTERS (CONTEXT_AMD64 | 0x10UL)
#define CONTEXT_FULL (CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT)

typedef struct alignas(16) _CONTEXT {
    DWORD64 P1Home, P2Home, P3Home, P4Home, P5Home, P6Home;
    DWORD ContextFlags;
    DWORD MxCsr;
    WORD SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
    DWORD EFlags;
    DWORD64 Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
    DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
    DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
    DWORD64 Rip;
    BYTE FltSave[512];
    BYTE VectorRegister[26 * 16];
    DWORD64 VectorControl;
    DWORD64 DebugControl;
    DWORD64 LastBranchToRip;
    DWORD64 LastBranchFromRip;
    DWORD64 LastExceptionToRip;
    DWORD64 LastExceptionFromRip;
} CONTEXT, *PCONTEXT, *LPCONTEXT;

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(MEMORY_BASIC_INFORMATION) == 48);
static_assert(sizeof(CONTEXT) == 0x4D0);
#endif

BOOL WINAPI GetThreadContext(HANDLE thread, LPCONTEXT context);
// 64-bit Windows has no selector entries to give: it fails with ERROR_NOT_SUPPORTED.
BOOL WINAPI GetThreadSelectorEntry(HANDLE thread, DWORD selector, struct _LDT_ENTRY* entry);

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

// Starting a program. Nothing of a machine image ever runs: the layer records the request.
#define NORMAL_PRIORITY_CLASS 0x00000020UL

typedef struct _STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                           LPPROCESS_INFORMATION processInformation);
