// The kernel's and the loader's records that the native back-end reads: the process table of
// NtQuerySystemInformation (class 5), a process's basic information, the head of its environment
// block, its loader data and loader entries, and a thread's information block. Every field that
// Windows keeps pointer-sized is pointer-sized here, so the i686 build reads the 32-bit layout
// and the x86_64 build the 64-bit one; addresses inside another process are plain integers, never
// pointers of this one. The checks below hold each build to the layout its Windows uses.
#pragma once

#include <cstddef>

#include "win32api.h"

struct NativeString {
    USHORT Length;  // bytes, without a terminator
    USHORT MaximumLength;
    ULONG_PTR Buffer;
};

// One entry of the process table; its NumberOfThreads thread records follow the header.
struct NativeProcessEntry {
    ULONG NextEntryOffset;  // 0 on the last entry
    ULONG NumberOfThreads;
    LONGLONG Spare[3];
    LONGLONG CreateTime;
    LONGLONG UserTime;
    LONGLONG KernelTime;
    NativeString ImageName;  // Buffer points into the table; 0 for the idle process
    LONG BasePriority;
    ULONG_PTR UniqueProcessId;
    ULONG_PTR InheritedFromUniqueProcessId;
    ULONG HandleCount;
    ULONG SessionId;
    ULONG_PTR PageDirectoryBase;
    SIZE_T PeakVirtualSize;
    SIZE_T VirtualSize;
    ULONG PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivatePageCount;
    LONGLONG IoCounters[6];  // not in the entries of Windows NT 4
};

struct NativeThreadRecord {
    LONGLONG KernelTime;
    LONGLONG UserTime;
    LONGLONG CreateTime;
    ULONG WaitTime;
    ULONG_PTR StartAddress;  // where the kernel started the thread
    ULONG_PTR UniqueProcess;
    ULONG_PTR UniqueThread;
    LONG Priority;
    LONG BasePriority;
    ULONG ContextSwitches;
    ULONG ThreadState;
    ULONG WaitReason;
};

struct NativeProcessBasicInformation {
    LONG ExitStatus;
    ULONG_PTR PebBaseAddress;
    ULONG_PTR AffinityMask;
    LONG BasePriority;
    ULONG_PTR UniqueProcessId;
    ULONG_PTR InheritedFromUniqueProcessId;
};

struct NativeThreadBasicInformation {
    LONG ExitStatus;
    ULONG_PTR TebBaseAddress;
    ULONG_PTR UniqueProcess;
    ULONG_PTR UniqueThread;
    ULONG_PTR AffinityMask;
    LONG Priority;
    LONG BasePriority;
};

// The start of a process environment block, as far as the loader data.
struct NativeEnvironmentHead {
    BYTE Flags[4];
    ULONG_PTR Mutant;
    ULONG_PTR ImageBaseAddress;
    ULONG_PTR Ldr;
};

struct NativeListLinks {
    ULONG_PTR Flink;
    ULONG_PTR Blink;
};

// The loader data, as far as its list of modules in memory order.
struct NativeLoaderData {
    ULONG Length;
    BYTE Initialized[4];
    ULONG_PTR SsHandle;
    NativeListLinks InLoadOrderModuleList;
    NativeListLinks InMemoryOrderModuleList;
};

// A loaded module, as far as its base name.
struct NativeLoaderEntry {
    NativeListLinks InLoadOrderLinks;
    NativeListLinks InMemoryOrderLinks;
    NativeListLinks InInitializationOrderLinks;
    ULONG_PTR DllBase;
    ULONG_PTR EntryPoint;
    ULONG SizeOfImage;
    NativeString FullDllName;
    NativeString BaseDllName;
};

struct NativeThreadBlock {
    ULONG_PTR ExceptionList;
    ULONG_PTR StackBase;
    ULONG_PTR StackLimit;
    ULONG_PTR SubSystemTib;
    ULONG_PTR FiberData;
    ULONG_PTR ArbitraryUserPointer;
    ULONG_PTR Self;
};

// Status values the library tells apart (the Windows headers keep them apart from <windows.h>).
constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004UL);

// NtQueryInformationThread classes the library asks for.
constexpr ULONG kThreadBasicInformationClass = 0;
constexpr ULONG kThreadWin32StartAddressClass = 9;

// Windows NT 4 ends its process entries before the I/O counters; only 32-bit builds meet it.
inline std::size_t NativeEntryHeaderSize(DWORD majorVersion) {
    if (sizeof(void*) == 4 && majorVersion <= 4) return offsetof(NativeProcessEntry, IoCounters);
    return sizeof(NativeProcessEntry);
}

template <std::size_t PointerSize>
constexpr bool LayoutHolds() {
    if constexpr (PointerSize == 4) {
        return offsetof(NativeProcessEntry, ImageName) == 56 && offsetof(NativeProcessEntry, ImageName.Buffer) == 60 &&
               offsetof(NativeProcessEntry, BasePriority) == 64 && offsetof(NativeProcessEntry, UniqueProcessId) == 68 &&
               offsetof(NativeProcessEntry, InheritedFromUniqueProcessId) == 72 &&
               offsetof(NativeProcessEntry, IoCounters) == 136 && sizeof(NativeProcessEntry) == 184 &&
               sizeof(NativeThreadRecord) == 64 && offsetof(NativeThreadRecord, StartAddress) == 28 &&
               offsetof(NativeThreadRecord, UniqueProcess) == 32 && offsetof(NativeThreadRecord, UniqueThread) == 36 &&
               offsetof(NativeThreadRecord, Priority) == 40 && offsetof(NativeThreadRecord, BasePriority) == 44 &&
               sizeof(NativeProcessBasicInformation) == 24 &&
               offsetof(NativeProcessBasicInformation, PebBaseAddress) == 4 &&
               offsetof(NativeThreadBasicInformation, TebBaseAddress) == 4 &&
               offsetof(NativeEnvironmentHead, ImageBaseAddress) == 8 && offsetof(NativeEnvironmentHead, Ldr) == 12 &&
               offsetof(NativeLoaderData, InMemoryOrderModuleList) == 20 &&
               offsetof(NativeLoaderEntry, InMemoryOrderLinks) == 8 && offsetof(NativeLoaderEntry, DllBase) == 24 &&
               offsetof(NativeLoaderEntry, SizeOfImage) == 32 && offsetof(NativeLoaderEntry, FullDllName) == 36 &&
               offsetof(NativeLoaderEntry, FullDllName.Buffer) == 40 &&
               offsetof(NativeLoaderEntry, BaseDllName) == 44 && offsetof(NativeLoaderEntry, BaseDllName.Buffer) == 48 &&
               offsetof(NativeThreadBlock, StackBase) == 4 && offsetof(NativeThreadBlock, StackLimit) == 8 &&
               sizeof(NativeThreadBlock) == 28;
    } else {
        return offsetof(NativeProcessEntry, ImageName) == 0x38 &&
               offsetof(NativeProcessEntry, ImageName.Buffer) == 0x40 &&
               offsetof(NativeProcessEntry, BasePriority) == 0x48 &&
               offsetof(NativeProcessEntry, UniqueProcessId) == 0x50 &&
               offsetof(NativeProcessEntry, InheritedFromUniqueProcessId) == 0x58 &&
               sizeof(NativeProcessEntry) == 0x100 && sizeof(NativeThreadRecord) == 0x50 &&
               offsetof(NativeThreadRecord, StartAddress) == 32 && offsetof(NativeThreadRecord, UniqueProcess) == 40 &&
               offsetof(NativeThreadRecord, UniqueThread) == 48 && offsetof(NativeThreadRecord, Priority) == 56 &&
               offsetof(NativeThreadRecord, BasePriority) == 60 && sizeof(NativeProcessBasicInformation) == 48 &&
               offsetof(NativeProcessBasicInformation, PebBaseAddress) == 8 &&
               offsetof(NativeThreadBasicInformation, TebBaseAddress) == 8 &&
               offsetof(NativeEnvironmentHead, ImageBaseAddress) == 0x10 &&
               offsetof(NativeEnvironmentHead, Ldr) == 0x18 &&
               offsetof(NativeLoaderData, InMemoryOrderModuleList) == 0x20 &&
               offsetof(NativeLoaderEntry, InMemoryOrderLinks) == 0x10 &&
               offsetof(NativeLoaderEntry, DllBase) == 0x30 && offsetof(NativeLoaderEntry, SizeOfImage) == 0x40 &&
               offsetof(NativeLoaderEntry, FullDllName) == 0x48 &&
               offsetof(NativeLoaderEntry, FullDllName.Buffer) == 0x50 &&
               offsetof(NativeLoaderEntry, BaseDllName) == 0x58 &&
               offsetof(NativeLoaderEntry, BaseDllName.Buffer) == 0x60 &&
               offsetof(NativeThreadBlock, StackBase) == 8 && offsetof(NativeThreadBlock, StackLimit) == 16 &&
               sizeof(NativeThreadBlock) == 56;
    }
}
static_assert(LayoutHolds<sizeof(void*)>(), "native records must have the layout of this build's Windows");
