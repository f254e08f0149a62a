// ntdll: the native system interface, with the layouts and status values Windows documents.
// Structures have pointer-sized fields, so they fit the build's pointer width.
#pragma once

#include <cstddef>

#include "win32/types.h"

#define NTAPI

using NTSTATUS = LONG;

#define NT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)

#define STATUS_SUCCESS (static_cast<NTSTATUS>(0x00000000L))
#define STATUS_BUFFER_OVERFLOW (static_cast<NTSTATUS>(0x80000005L))
#define STATUS_PARTIAL_COPY (static_cast<NTSTATUS>(0x8000000DL))
#define STATUS_NOT_IMPLEMENTED (static_cast<NTSTATUS>(0xC0000002L))
#define STATUS_INVALID_INFO_CLASS (static_cast<NTSTATUS>(0xC0000003L))
#define STATUS_INFO_LENGTH_MISMATCH (static_cast<NTSTATUS>(0xC0000004L))
#define STATUS_ACCESS_VIOLATION (static_cast<NTSTATUS>(0xC0000005L))
#define STATUS_INVALID_HANDLE (static_cast<NTSTATUS>(0xC0000008L))
#define STATUS_INVALID_CID (static_cast<NTSTATUS>(0xC000000BL))
#define STATUS_INVALID_PARAMETER (static_cast<NTSTATUS>(0xC000000DL))
#define STATUS_NO_MEMORY (static_cast<NTSTATUS>(0xC0000017L))
#define STATUS_ACCESS_DENIED (static_cast<NTSTATUS>(0xC0000022L))
#define STATUS_BUFFER_TOO_SMALL (static_cast<NTSTATUS>(0xC0000023L))
#define STATUS_OBJECT_NAME_NOT_FOUND (static_cast<NTSTATUS>(0xC0000034L))

typedef struct _UNICODE_STRING {
    USHORT Length;         // in bytes, without a terminator
    USHORT MaximumLength;  // in bytes
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;

#define OBJ_INHERIT 0x00000002L
#define OBJ_CASE_INSENSITIVE 0x00000040L

typedef struct _OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

typedef struct _CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
} CLIENT_ID, *PCLIENT_ID;

typedef enum _PROCESSINFOCLASS { ProcessBasicInformation = 0 } PROCESSINFOCLASS;
typedef enum _THREADINFOCLASS {
    ThreadBasicInformation = 0,
    ThreadQuerySetWin32StartAddress = 9
} THREADINFOCLASS;
typedef enum _SYSTEM_INFORMATION_CLASS {
    SystemBasicInformation = 0,
    SystemProcessInformation = 5
} SYSTEM_INFORMATION_CLASS;

// The Win32 error code that stands for a status; ERROR_MR_MID_NOT_FOUND when none does.
ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);

using KPRIORITY = LONG;

typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef struct _LIST_ENTRY {
    struct _LIST_ENTRY* Flink;
    struct _LIST_ENTRY* Blink;
} LIST_ENTRY, *PLIST_ENTRY;

// One process of NtQuerySystemInformation(SystemProcessInformation); its NumberOfThreads thread
// records follow it, and NextEntryOffset leads to the next process (0 on the last).
typedef struct _SYSTEM_PROCESS_INFORMATION {
    ULONG NextEntryOffset;
    ULONG NumberOfThreads;
    LARGE_INTEGER WorkingSetPrivateSize;
    ULONG HardFaultCount;
    ULONG NumberOfThreadsHighWatermark;
    ULONGLONG CycleTime;
    LARGE_INTEGER CreateTime;
    LARGE_INTEGER UserTime;
    LARGE_INTEGER KernelTime;
    UNICODE_STRING ImageName;  // Buffer points into the same answer; null for the idle process
    KPRIORITY BasePriority;
    HANDLE UniqueProcessId;
    HANDLE InheritedFromUniqueProcessId;
    ULONG HandleCount;
    ULONG SessionId;
    ULONG_PTR UniqueProcessKey;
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
    LARGE_INTEGER ReadOperationCount;
    LARGE_INTEGER WriteOperationCount;
    LARGE_INTEGER OtherOperationCount;
    LARGE_INTEGER ReadTransferCount;
    LARGE_INTEGER WriteTransferCount;
    LARGE_INTEGER OtherTransferCount;
} SYSTEM_PROCESS_INFORMATION, *PSYSTEM_PROCESS_INFORMATION;

typedef struct _SYSTEM_THREAD_INFORMATION {
    LARGE_INTEGER KernelTime;
    LARGE_INTEGER UserTime;
    LARGE_INTEGER CreateTime;
    ULONG WaitTime;
    PVOID StartAddress;  // where the kernel started the thread
    CLIENT_ID ClientId;
    KPRIORITY Priority;
    LONG BasePriority;
    ULONG ContextSwitches;
    ULONG ThreadState;
    ULONG WaitReason;
} SYSTEM_THREAD_INFORMATION, *PSYSTEM_THREAD_INFORMATION;

typedef struct _PROCESS_BASIC_INFORMATION {
    NTSTATUS ExitStatus;
    struct _PEB* PebBaseAddress;
    ULONG_PTR AffinityMask;
    KPRIORITY BasePriority;
    ULONG_PTR UniqueProcessId;
    ULONG_PTR InheritedFromUniqueProcessId;
} PROCESS_BASIC_INFORMATION, *PPROCESS_BASIC_INFORMATION;

typedef struct _THREAD_BASIC_INFORMATION {
    NTSTATUS ExitStatus;
    PVOID TebBaseAddress;
    CLIENT_ID ClientId;
    ULONG_PTR AffinityMask;
    KPRIORITY Priority;
    LONG BasePriority;
} THREAD_BASIC_INFORMATION, *PTHREAD_BASIC_INFORMATION;

// The head of a thread's information block (TEB), as another process reads it.
typedef struct _NT_TIB {
    PVOID ExceptionList;
    PVOID StackBase;   // one past the highest byte of the stack
    PVOID StackLimit;  // its lowest committed byte
    PVOID SubSystemTib;
    PVOID FiberData;
    PVOID ArbitraryUserPointer;
    struct _NT_TIB* Self;
} NT_TIB, *PNT_TIB;

// The first members of a process environment block: enough to find the loaded modules.
typedef struct _PEB {
    BOOLEAN InheritedAddressSpace;
    BOOLEAN ReadImageFileExecOptions;
    BOOLEAN BeingDebugged;
    BOOLEAN BitField;
    HANDLE Mutant;
    PVOID ImageBaseAddress;
    struct _PEB_LDR_DATA* Ldr;
    PVOID ProcessParameters;
} PEB, *PPEB;

typedef struct _PEB_LDR_DATA {
    ULONG Length;
    BOOLEAN Initialized;
    PVOID SsHandle;
    LIST_ENTRY InLoadOrderModuleList;
    LIST_ENTRY InMemoryOrderModuleList;
    LIST_ENTRY InInitializationOrderModuleList;
    PVOID EntryInProgress;
} PEB_LDR_DATA, *PPEB_LDR_DATA;

typedef struct _LDR_DATA_TABLE_ENTRY {
    LIST_ENTRY InLoadOrderLinks;
    LIST_ENTRY InMemoryOrderLinks;
    LIST_ENTRY InInitializationOrderLinks;
    PVOID DllBase;
    PVOID EntryPoint;
    ULONG SizeOfImage;
    UNICODE_STRING FullDllName;
    UNICODE_STRING BaseDllName;
    ULONG Flags;
    USHORT LoadCount;
    USHORT TlsIndex;
    LIST_ENTRY HashLinks;
    ULONG TimeDateStamp;
} LDR_DATA_TABLE_ENTRY, *PLDR_DATA_TABLE_ENTRY;

// The layouts of 64-bit Windows, which the Linux build has.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, CreateTime) == 0x20);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, ImageName) == 0x38);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, ImageName.Buffer) == 0x40);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, BasePriority) == 0x48);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, UniqueProcessId) == 0x50);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, InheritedFromUniqueProcessId) == 0x58);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, HandleCount) == 0x60);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, SessionId) == 0x64);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, ReadOperationCount) == 0xD0);
static_assert(sizeof(SYSTEM_PROCESS_INFORMATION) == 0x100);
static_assert(offsetof(SYSTEM_THREAD_INFORMATION, WaitTime) == 24);
static_assert(offsetof(SYSTEM_THREAD_INFORMATION, StartAddress) == 32);
static_assert(offsetof(SYSTEM_THREAD_INFORMATION, ClientId.UniqueThread) == 48);
static_assert(offsetof(SYSTEM_THREAD_INFORMATION, Priority) == 56);
static_assert(offsetof(SYSTEM_THREAD_INFORMATION, BasePriority) == 60);
static_assert(offsetof(SYSTEM_THREAD_INFORMATION, WaitReason) == 72);
static_assert(sizeof(SYSTEM_THREAD_INFORMATION) == 0x50);
static_assert(offsetof(PROCESS_BASIC_INFORMATION, PebBaseAddress) == 8);
static_assert(sizeof(PROCESS_BASIC_INFORMATION) == 48);
static_assert(offsetof(THREAD_BASIC_INFORMATION, TebBaseAddress) == 8);
static_assert(sizeof(THREAD_BASIC_INFORMATION) == 48);
static_assert(offsetof(NT_TIB, StackBase) == 8 && offsetof(NT_TIB, StackLimit) == 0x10);
static_assert(offsetof(PEB, ImageBaseAddress) == 0x10 && offsetof(PEB, Ldr) == 0x18);
static_assert(offsetof(PEB_LDR_DATA, InMemoryOrderModuleList) == 0x20);
static_assert(offsetof(LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks) == 0x10);
static_assert(offsetof(LDR_DATA_TABLE_ENTRY, DllBase) == 0x30);
static_assert(offsetof(LDR_DATA_TABLE_ENTRY, SizeOfImage) == 0x40);
static_assert(offsetof(LDR_DATA_TABLE_ENTRY, FullDllName.Buffer) == 0x50);
static_assert(offsetof(LDR_DATA_TABLE_ENTRY, BaseDllName.Buffer) == 0x60);
#endif

NTSTATUS NTAPI NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS informationClass, PVOID information,
                                        ULONG informationLength, PULONG returnLength);
NTSTATUS NTAPI NtOpenProcess(PHANDLE process, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                             PCLIENT_ID clientId);
NTSTATUS NTAPI NtOpenThread(PHANDLE thread, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                            PCLIENT_ID clientId);
NTSTATUS NTAPI NtClose(HANDLE handle);
NTSTATUS NTAPI NtQueryInformationProcess(HANDLE process, PROCESSINFOCLASS informationClass, PVOID information,
                                         ULONG informationLength, PULONG returnLength);
NTSTATUS NTAPI NtQueryInformationThread(HANDLE thread, THREADINFOCLASS informationClass, PVOID information,
                                        ULONG informationLength, PULONG returnLength);
NTSTATUS NTAPI NtReadVirtualMemory(HANDLE process, PVOID address, PVOID buffer, SIZE_T size,
                                   PSIZE_T bytesRead);
