// kernel32: Toolhelp snapshots, memory-region queries, thread contexts and the calling thread's
// stack, with the x64 layouts Windows documents (this layer is always 64-bit).
#pragma once

#include "win32/types.h"

#define TH32CS_SNAPHEAPLIST 0x00000001UL
#define TH32CS_SNAPPROCESS 0x00000002UL
#define TH32CS_SNAPTHREAD 0x00000004UL
#define TH32CS_SNAPMODULE 0x00000008UL

#define MAX_MODULE_NAME32 255

typedef struct tagPROCESSENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[MAX_PATH];
} PROCESSENTRY32, *LPPROCESSENTRY32;
static_assert(sizeof(PROCESSENTRY32) == 304);

typedef struct tagTHREADENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ThreadID;
    DWORD th32OwnerProcessID;
    LONG tpBasePri;
    LONG tpDeltaPri;
    DWORD dwFlags;
} THREADENTRY32, *LPTHREADENTRY32;
static_assert(sizeof(THREADENTRY32) == 28);

typedef struct tagMODULEENTRY32 {
    DWORD dwSize;
    DWORD th32ModuleID;
    DWORD th32ProcessID;
    DWORD GlblcntUsage;
    DWORD ProccntUsage;
    BYTE* modBaseAddr;
    DWORD modBaseSize;
    HMODULE hModule;
    CHAR szModule[MAX_MODULE_NAME32 + 1];
    CHAR szExePath[MAX_PATH];
} MODULEENTRY32, *LPMODULEENTRY32;
static_assert(sizeof(MODULEENTRY32) == 568);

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
    DWORD State;
    DWORD Protect;
    DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;
static_assert(sizeof(MEMORY_BASIC_INFORMATION) == 48);

#define THREAD_TERMINATE 0x0001UL
#define THREAD_SUSPEND_RESUME 0x0002UL
#define THREAD_GET_CONTEXT 0x0008UL
#define THREAD_QUERY_INFORMATION 0x0040UL
#define THREAD_ALL_ACCESS 0x001F03FFUL

#define CONTEXT_AMD64 0x00100000UL
#define CONTEXT_CONTROL (CONTEXT_AMD64 | 0x1UL)
#define CONTEXT_INTEGER (CONTEXT_AMD64 | 0x2UL)
#define CONTEXT_SEGMENTS (CONTEXT_AMD64 | 0x4UL)

// The register part of the x64 context; the floating-point and vector state that follows it is
// kept as bytes, since nothing here reads it.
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
    BYTE ExtendedState[0x4D0 - 0x100];
} CONTEXT, *PCONTEXT, *LPCONTEXT;
static_assert(offsetof(CONTEXT, ContextFlags) == 0x30);
static_assert(offsetof(CONTEXT, Rsp) == 0x98);
static_assert(sizeof(CONTEXT) == 0x4D0);

typedef struct _LDT_ENTRY {
    WORD LimitLow;
    WORD BaseLow;
    BYTE BaseMid;
    BYTE Flags1;
    BYTE Flags2;
    BYTE BaseHi;
} LDT_ENTRY, *LPLDT_ENTRY;

// The calling thread's StackBase (that of its thread information block); 0 where the thread has
// none, as on this layer, whose threads are the host's.
ULONG_PTR CurrentThreadStackBase();
