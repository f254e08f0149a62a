// NtQuerySystemInformation(SystemProcessInformation): the kernel's table of processes and
// threads in one answer. Each process is a SYSTEM_PROCESS_INFORMATION followed by one
// SYSTEM_THREAD_INFORMATION per thread and by its image name, which ImageName.Buffer points to
// inside the caller's buffer; NextEntryOffset leads from one process to the next, 0 on the last.
// The idle process (id 0, no name) comes first, as on Windows.
#include <cstring>
#include <string>
#include <vector>

#include "kernel32/Exports.h"
#include "kernel32/PathArguments.h"
#include "processes/MachineProcesses.h"
#include "win32/ntdll.h"

using namespace win32;

namespace {

constexpr ULONG kThreadWaiting = 5;
constexpr ULONG kWaitSuspended = 5;
constexpr ULONG kWaitUserRequest = 6;

struct ListedProcess {
    const ProcessConfig* process;  // null for the idle process
    std::u16string name;
    std::vector<const ThreadConfig*> threads;
    ULONG size;
};

ULONG EntrySize(size_t threads, size_t nameLength) {
    size_t size = sizeof(SYSTEM_PROCESS_INFORMATION) + threads * sizeof(SYSTEM_THREAD_INFORMATION) +
                  (nameLength + 1) * sizeof(char16_t);
    return static_cast<ULONG>((size + 7) & ~size_t{7});
}

std::vector<ListedProcess> ListProcesses() {
    static const ThreadConfig kIdleThread{};
    std::vector<ListedProcess> listed{{nullptr, u"", {&kIdleThread}, EntrySize(1, 0)}};
    for (const ProcessConfig& process : MachineProcesses()) {
        if (process.terminated) continue;
        ListedProcess entry{&process, WideName(process.BaseName()), {}, 0};
        for (const ThreadConfig& thread : process.threads)
            if (!thread.terminated) entry.threads.push_back(&thread);
        entry.size = EntrySize(entry.threads.size(), entry.name.size());
        listed.push_back(std::move(entry));
    }
    return listed;
}

HANDLE IdHandle(DWORD id) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(id)); }

void WriteEntry(const ListedProcess& listed, BYTE* entry, bool last) {
    std::memset(entry, 0, listed.size);
    SYSTEM_PROCESS_INFORMATION info{};
    info.NextEntryOffset = last ? 0 : listed.size;
    info.NumberOfThreads = static_cast<ULONG>(listed.threads.size());
    const ProcessConfig* process = listed.process;
    auto* threads = reinterpret_cast<SYSTEM_THREAD_INFORMATION*>(entry + sizeof info);
    if (process != nullptr) {
        auto* name = reinterpret_cast<char16_t*>(threads + listed.threads.size());
        std::memcpy(name, listed.name.c_str(), (listed.name.size() + 1) * sizeof(char16_t));
        info.ImageName.Length = static_cast<USHORT>(listed.name.size() * sizeof(char16_t));
        info.ImageName.MaximumLength = static_cast<USHORT>(info.ImageName.Length + sizeof(char16_t));
        info.ImageName.Buffer = reinterpret_cast<PWSTR>(name);
        info.BasePriority = process->basePriority;
        info.UniqueProcessId = IdHandle(process->pid);
        info.InheritedFromUniqueProcessId = IdHandle(process->parentPid);
        info.HandleCount = 20 + 4 * info.NumberOfThreads;
    }
    std::memcpy(entry, &info, sizeof info);
    for (size_t i = 0; i < listed.threads.size(); ++i) {
        const ThreadConfig& thread = *listed.threads[i];
        SYSTEM_THREAD_INFORMATION record{};
        record.StartAddress = reinterpret_cast<PVOID>(thread.startAddress);
        record.ClientId.UniqueProcess = IdHandle(process ? process->pid : 0);
        record.ClientId.UniqueThread = IdHandle(thread.tid);
        record.Priority = record.BasePriority = process ? process->basePriority : 0;
        record.ThreadState = kThreadWaiting;
        record.WaitReason = thread.suspendCount > 0 ? kWaitSuspended : kWaitUserRequest;
        std::memcpy(&threads[i], &record, sizeof record);
    }
}

}  // namespace

NTSTATUS NTAPI NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS informationClass, PVOID information,
                                        ULONG informationLength, PULONG returnLength) {
    if (informationClass != SystemProcessInformation) return STATUS_INVALID_INFO_CLASS;
    std::vector<ListedProcess> listed = ListProcesses();
    ULONG needed = 0;
    for (const ListedProcess& entry : listed) needed += entry.size;
    if (returnLength != nullptr) *returnLength = needed;
    if (informationLength < needed) return STATUS_INFO_LENGTH_MISMATCH;
    if (information == nullptr) return STATUS_ACCESS_VIOLATION;
    auto* at = static_cast<BYTE*>(information);
    for (size_t i = 0; i < listed.size(); ++i) {
        WriteEntry(listed[i], at, i + 1 == listed.size());
        at += listed[i].size;
    }
    return STATUS_SUCCESS;
}

WIN32_EXPORT("NTDLL.DLL", NtQuerySystemInformation);
