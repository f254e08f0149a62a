// ntdll: opening processes and threads by client id, and what the kernel tells about them.
#include <cstring>

#include "kernel32/Exports.h"
#include "kernel32/Handles.h"
#include "processes/MachineProcesses.h"
#include "processes/ProcessMemory.h"
#include "win32/errors.h"
#include "win32/ntdll.h"
#include "win32/process.h"

using namespace win32;

namespace {

NTSTATUS StatusOf(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED: return STATUS_ACCESS_DENIED;
        case ERROR_INVALID_PARAMETER: return STATUS_INVALID_CID;
        default: return STATUS_INVALID_HANDLE;
    }
}

DWORD IdOf(HANDLE id) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(id)); }

template <class Record>
NTSTATUS Answer(const Record& record, PVOID information, ULONG length, PULONG returnLength) {
    if (length != sizeof record) return STATUS_INFO_LENGTH_MISMATCH;
    if (information == nullptr) return STATUS_ACCESS_VIOLATION;
    std::memcpy(information, &record, sizeof record);
    if (returnLength != nullptr) *returnLength = sizeof record;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS NTAPI NtOpenProcess(PHANDLE process, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PCLIENT_ID clientId) {
    if (process == nullptr || attributes == nullptr) return STATUS_ACCESS_VIOLATION;
    if (clientId == nullptr) return STATUS_INVALID_PARAMETER;
    DWORD pid = IdOf(clientId->UniqueProcess);
    if (clientId->UniqueThread != nullptr) {
        ThreadRef thread = LiveThread(IdOf(clientId->UniqueThread));
        if (!thread || (pid != 0 && thread.process->pid != pid)) return STATUS_INVALID_CID;
        pid = thread.process->pid;
    }
    DWORD error = 0;
    *process = OpenMachineProcess(pid, access, error);
    return *process != nullptr ? STATUS_SUCCESS : StatusOf(error);
}

NTSTATUS NTAPI NtOpenThread(PHANDLE thread, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PCLIENT_ID clientId) {
    if (thread == nullptr || attributes == nullptr) return STATUS_ACCESS_VIOLATION;
    if (clientId == nullptr) return STATUS_INVALID_PARAMETER;
    ThreadRef found = LiveThread(IdOf(clientId->UniqueThread));
    DWORD pid = IdOf(clientId->UniqueProcess);
    if (!found || (pid != 0 && found.process->pid != pid)) return STATUS_INVALID_CID;
    DWORD error = 0;
    *thread = OpenMachineThread(found.Thread().tid, access, error);
    return *thread != nullptr ? STATUS_SUCCESS : StatusOf(error);
}

NTSTATUS NTAPI NtClose(HANDLE handle) { return CloseKernelHandle(handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE; }

NTSTATUS NTAPI NtQueryInformationProcess(HANDLE process, PROCESSINFOCLASS informationClass, PVOID information,
                                         ULONG informationLength, PULONG returnLength) {
    if (informationClass != ProcessBasicInformation) return STATUS_INVALID_INFO_CLASS;
    DWORD error = 0;
    ProcessConfig* target = ProcessOfHandle(process, PROCESS_QUERY_INFORMATION, error);
    if (target == nullptr) return StatusOf(error);
    PROCESS_BASIC_INFORMATION basic{};
    basic.ExitStatus = target->terminated ? static_cast<NTSTATUS>(target->exitCode) : 0x103;  // STATUS_PENDING
    basic.PebBaseAddress = reinterpret_cast<PPEB>(PebAddressOf(*target));
    basic.AffinityMask = 1;
    basic.BasePriority = target->basePriority;
    basic.UniqueProcessId = target->pid;
    basic.InheritedFromUniqueProcessId = target->parentPid;
    return Answer(basic, information, informationLength, returnLength);
}

NTSTATUS NTAPI NtQueryInformationThread(HANDLE thread, THREADINFOCLASS informationClass, PVOID information,
                                        ULONG informationLength, PULONG returnLength) {
    if (informationClass != ThreadBasicInformation && informationClass != ThreadQuerySetWin32StartAddress)
        return STATUS_INVALID_INFO_CLASS;
    DWORD error = 0;
    ThreadRef target = ThreadOfHandle(thread, THREAD_QUERY_INFORMATION, error);
    if (!target) return StatusOf(error);
    const ThreadConfig& queried = target.Thread();
    if (informationClass == ThreadQuerySetWin32StartAddress)
        return Answer(reinterpret_cast<PVOID>(queried.win32StartAddress), information, informationLength, returnLength);
    THREAD_BASIC_INFORMATION basic{};
    basic.ExitStatus = queried.terminated ? static_cast<NTSTATUS>(queried.exitCode) : 0x103;  // STATUS_PENDING
    basic.TebBaseAddress = reinterpret_cast<PVOID>(TebAddressOf(*target.process, target.index));
    basic.ClientId.UniqueProcess = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(target.process->pid));
    basic.ClientId.UniqueThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(queried.tid));
    basic.AffinityMask = 1;
    basic.Priority = target.process->basePriority;
    basic.BasePriority = target.process->basePriority;
    return Answer(basic, information, informationLength, returnLength);
}

WIN32_EXPORT("NTDLL.DLL", NtOpenProcess);
WIN32_EXPORT("NTDLL.DLL", NtOpenThread);
WIN32_EXPORT("NTDLL.DLL", NtClose);
WIN32_EXPORT("NTDLL.DLL", NtQueryInformationProcess);
WIN32_EXPORT("NTDLL.DLL", NtQueryInformationThread);
