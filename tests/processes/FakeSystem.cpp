#include "processes/FakeSystem.h"

#include <algorithm>
#include <cstring>

namespace test {
namespace {

FakeSystem* current = nullptr;

constexpr ULONG_PTR kProcessHandles = 0x100000;
constexpr ULONG_PTR kThreadHandles = 0x200000;
constexpr ULONG_PTR kSnapshotHandles = 0x300000;
constexpr ULONG_PTR kEnvironmentAt = 0x7FFD0000;
constexpr ULONG_PTR kLoaderAt = 0x7FFE0000;
constexpr ULONG_PTR kEntriesAt = 0x7FFE1000;
constexpr ULONG_PTR kEntryStride = 0x400;

DWORD lastError = 0;

struct Snapshot {
    DWORD Flags;
    DWORD ProcessId;
    std::size_t Position;
};
std::vector<Snapshot> snapshots;

HANDLE ProcessHandle(DWORD pid) { return reinterpret_cast<HANDLE>(kProcessHandles + pid); }
HANDLE ThreadHandle(DWORD tid) { return reinterpret_cast<HANDLE>(kThreadHandles + tid); }
DWORD IdOf(HANDLE handle, ULONG_PTR kind) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(handle) - kind); }

bool Refused(DWORD id) {
    const auto& refused = current->RefusedOpens;
    return std::find(refused.begin(), refused.end(), id) != refused.end();
}

const FakeProcess* ProcessById(DWORD pid) {
    for (const FakeProcess& process : current->Processes)
        if (process.ProcessId == pid) return &process;
    return nullptr;
}

const FakeThread* ThreadById(DWORD tid, DWORD* owner = nullptr) {
    for (const FakeProcess& process : current->Processes)
        for (const FakeThread& thread : process.Threads)
            if (thread.ThreadId == tid) {
                if (owner != nullptr) *owner = process.ProcessId;
                return &thread;
            }
    return nullptr;
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

BOOL WINAPI FakeGetVersionExA(LPOSVERSIONINFOA version) {
    *version = current->Version;
    return TRUE;
}
DWORD WINAPI FakeGetLastError() { return lastError; }
void WINAPI FakeSetLastError(DWORD code) { lastError = code; }
HANDLE WINAPI FakeGetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

BOOL WINAPI FakeCloseHandle(HANDLE) {
    --current->OpenHandles;
    return TRUE;
}

NTSTATUS NTAPI FakeNtClose(HANDLE) {
    --current->OpenHandles;
    return STATUS_SUCCESS;
}

BOOL WINAPI FakeOpenProcessToken(HANDLE, DWORD, PHANDLE token) {
    *token = reinterpret_cast<HANDLE>(0x77);
    ++current->OpenHandles;
    return TRUE;
}

BOOL WINAPI FakeLookupPrivilegeValueA(LPCSTR, LPCSTR name, PLUID luid) {
    if (std::strcmp(name, "SeDebugPrivilege") == 0) {
        *luid = {kDebugPrivilegeLuid, 0};
        return TRUE;
    }
    if (std::strcmp(name, "SeShutdownPrivilege") == 0) {
        *luid = {19, 0};
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI FakeGetTokenInformation(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID information, DWORD length, PDWORD needed) {
    const auto& held = current->TokenPrivileges;
    *needed = static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) + held.size() * sizeof(LUID_AND_ATTRIBUTES));
    if (length < *needed) {
        lastError = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    auto* privileges = static_cast<TOKEN_PRIVILEGES*>(information);
    privileges->PrivilegeCount = static_cast<DWORD>(held.size());
    std::memcpy(privileges->Privileges, held.data(), held.size() * sizeof(LUID_AND_ATTRIBUTES));
    return TRUE;
}

BOOL WINAPI FakeAdjustTokenPrivileges(HANDLE, BOOL, PTOKEN_PRIVILEGES change, DWORD, PTOKEN_PRIVILEGES, PDWORD) {
    ++current->AdjustCalls;
    lastError = ERROR_NOT_ALL_ASSIGNED;
    for (LUID_AND_ATTRIBUTES& held : current->TokenPrivileges)
        if (held.Luid.LowPart == change->Privileges[0].Luid.LowPart) {
            held.Attributes = change->Privileges[0].Attributes;
            lastError = ERROR_SUCCESS;
        }
    return TRUE;
}

NTSTATUS NTAPI FakeNtQuerySystemInformation(SYSTEM_INFORMATION_CLASS, PVOID information, ULONG length,
                                            PULONG returnLength) {
    current->QuerySizes.push_back(length);
    if (current->NativeQueryFails) return STATUS_ACCESS_DENIED;
    std::vector<BYTE> table = current->NativeTable(reinterpret_cast<ULONG_PTR>(information));
    if (table.size() > length) {
        *returnLength = current->ReportedLength != 0 ? current->ReportedLength : static_cast<ULONG>(table.size());
        return STATUS_INFO_LENGTH_MISMATCH;
    }
    std::memcpy(information, table.data(), table.size());
    if (current->Damage) current->Damage(static_cast<BYTE*>(information), static_cast<ULONG>(table.size()));
    *returnLength = static_cast<ULONG>(table.size());
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI FakeNtOpenProcess(PHANDLE process, ACCESS_MASK, POBJECT_ATTRIBUTES, PCLIENT_ID client) {
    auto pid = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(client->UniqueProcess));
    if (ProcessById(pid) == nullptr || Refused(pid)) return STATUS_ACCESS_DENIED;
    *process = ProcessHandle(pid);
    ++current->OpenHandles;
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI FakeNtQueryInformationProcess(HANDLE process, PROCESSINFOCLASS, PVOID information, ULONG length,
                                             PULONG) {
    if (length != sizeof(NativeProcessBasicInformation)) return STATUS_INFO_LENGTH_MISMATCH;
    NativeProcessBasicInformation basic{};
    DWORD pid = IdOf(process, kProcessHandles);
    basic.UniqueProcessId = pid;
    if (current->Memory.count(pid) != 0) basic.PebBaseAddress = kEnvironmentAt;
    std::memcpy(information, &basic, sizeof basic);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI FakeNtReadVirtualMemory(HANDLE process, PVOID address, PVOID buffer, SIZE_T size, PSIZE_T read) {
    if (!current->ReadMemory(IdOf(process, kProcessHandles), reinterpret_cast<ULONG_PTR>(address), buffer, size)) {
        if (read != nullptr) *read = 0;
        return STATUS_PARTIAL_COPY;
    }
    if (read != nullptr) *read = size;
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI FakeNtOpenThread(PHANDLE thread, ACCESS_MASK, POBJECT_ATTRIBUTES, PCLIENT_ID client) {
    auto tid = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(client->UniqueThread));
    if (ThreadById(tid) == nullptr || Refused(tid)) return STATUS_INVALID_CID;
    *thread = ThreadHandle(tid);
    ++current->OpenHandles;
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI FakeNtQueryInformationThread(HANDLE thread, THREADINFOCLASS informationClass, PVOID information, ULONG,
                                            PULONG) {
    const FakeThread* found = ThreadById(IdOf(thread, kThreadHandles));
    if (found == nullptr) return STATUS_INVALID_HANDLE;
    if (static_cast<ULONG>(informationClass) == kThreadWin32StartAddressClass) {
        std::memcpy(information, &found->Win32Start, sizeof found->Win32Start);
    } else {
        NativeThreadBasicInformation basic{};
        basic.TebBaseAddress = found->BlockAddress;
        std::memcpy(information, &basic, sizeof basic);
    }
    return STATUS_SUCCESS;
}

HANDLE WINAPI FakeOpenProcess(DWORD, BOOL, DWORD pid) {
    if (ProcessById(pid) == nullptr || Refused(pid)) return nullptr;
    ++current->OpenHandles;
    return ProcessHandle(pid);
}

HANDLE WINAPI FakeOpenThread(DWORD, BOOL, DWORD tid) {
    if (ThreadById(tid) == nullptr || Refused(tid)) return nullptr;
    ++current->OpenHandles;
    return ThreadHandle(tid);
}

BOOL WINAPI FakeGetThreadContext(HANDLE thread, LPCONTEXT context) {
    if (ThreadById(IdOf(thread, kThreadHandles)) == nullptr) return FALSE;
    context->Rsp = 0x12FF00;
    return TRUE;
}

BOOL WINAPI FakeReadProcessMemory(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T size, SIZE_T* read) {
    bool ok = current->ReadMemory(IdOf(process, kProcessHandles), reinterpret_cast<ULONG_PTR>(address), buffer, size);
    if (read != nullptr) *read = ok ? size : 0;
    return ok ? TRUE : FALSE;
}

BOOL WINAPI FakeTerminateProcess(HANDLE process, UINT) {
    current->TerminatedProcesses.push_back(IdOf(process, kProcessHandles));
    return TRUE;
}

BOOL WINAPI FakeTerminateThread(HANDLE thread, DWORD) {
    current->TerminatedThreads.push_back(IdOf(thread, kThreadHandles));
    return TRUE;
}

DWORD WINAPI FakeWaitForSingleObject(HANDLE, DWORD) { return WAIT_OBJECT_0; }

SIZE_T WINAPI FakeVirtualQueryEx(HANDLE, LPCVOID address, PMEMORY_BASIC_INFORMATION region, SIZE_T) {
    auto at = reinterpret_cast<ULONG_PTR>(address);
    for (const MEMORY_BASIC_INFORMATION& known : current->Regions) {
        auto base = reinterpret_cast<ULONG_PTR>(known.BaseAddress);
        if (at >= base && at - base < known.RegionSize) {
            *region = known;
            return sizeof *region;
        }
    }
    return 0;
}

HANDLE WINAPI FakeCreateToolhelp32Snapshot(DWORD flags, DWORD pid) {
    if (current->ToolhelpMissing) {
        lastError = ERROR_CALL_NOT_IMPLEMENTED;
        return INVALID_HANDLE_VALUE;
    }
    if ((flags & TH32CS_SNAPMODULE) && ProcessById(pid) == nullptr) return INVALID_HANDLE_VALUE;
    ++current->SnapshotsTaken;
    snapshots.push_back({flags, pid, 0});
    ++current->OpenHandles;
    return reinterpret_cast<HANDLE>(kSnapshotHandles + snapshots.size() - 1);
}

Snapshot& SnapshotOf(HANDLE handle) { return snapshots[IdOf(handle, kSnapshotHandles)]; }

BOOL WINAPI FakeProcess32Next(HANDLE handle, LPPROCESSENTRY32 record) {
    Snapshot& snapshot = SnapshotOf(handle);
    if (record->dwSize != sizeof *record || snapshot.Position >= current->Processes.size()) return FALSE;
    const FakeProcess& process = current->Processes[snapshot.Position++];
    *record = PROCESSENTRY32{};
    record->dwSize = sizeof *record;
    record->th32ProcessID = process.ProcessId;
    record->th32ParentProcessID = process.ParentId;
    record->cntThreads = static_cast<DWORD>(process.Threads.size());
    record->pcPriClassBase = process.BasePriority;
    record->th32ModuleID = current->MainModuleId;
    std::string file = process.ProcessId == 0 ? "[System Process]" : Narrow(process.Name);
    if (current->ToolhelpFullPaths && !process.Modules.empty()) file = Narrow(process.Modules.front().Path);
    std::strncpy(record->szExeFile, file.c_str(), sizeof record->szExeFile - 1);
    return TRUE;
}

BOOL WINAPI FakeProcess32First(HANDLE handle, LPPROCESSENTRY32 record) {
    SnapshotOf(handle).Position = 0;
    return FakeProcess32Next(handle, record);
}

// Thread snapshots hold every thread of the system, as Windows' do.
BOOL WINAPI FakeThread32Next(HANDLE handle, LPTHREADENTRY32 record) {
    Snapshot& snapshot = SnapshotOf(handle);
    std::size_t index = 0;
    for (const FakeProcess& process : current->Processes)
        for (const FakeThread& thread : process.Threads)
            if (index++ == snapshot.Position) {
                ++snapshot.Position;
                *record = THREADENTRY32{};
                record->dwSize = sizeof *record;
                record->th32ThreadID = thread.ThreadId;
                record->th32OwnerProcessID = process.ProcessId;
                record->tpBasePri = thread.BasePriority;
                record->tpDeltaPri = thread.Priority - thread.BasePriority;
                return TRUE;
            }
    return FALSE;
}

BOOL WINAPI FakeThread32First(HANDLE handle, LPTHREADENTRY32 record) {
    SnapshotOf(handle).Position = 0;
    return FakeThread32Next(handle, record);
}

BOOL WINAPI FakeModule32Next(HANDLE handle, LPMODULEENTRY32 record) {
    Snapshot& snapshot = SnapshotOf(handle);
    const FakeProcess* process = ProcessById(snapshot.ProcessId);
    if (record->dwSize != sizeof *record || snapshot.Position >= process->Modules.size()) return FALSE;
    std::size_t index = snapshot.Position++;
    const FakeModule& module = process->Modules[index];
    *record = MODULEENTRY32{};
    record->dwSize = sizeof *record;
    record->th32ModuleID = static_cast<DWORD>(index + 1);
    record->th32ProcessID = process->ProcessId;
    record->modBaseAddr = reinterpret_cast<BYTE*>(module.Base);
    record->modBaseSize = module.Size;
    std::strncpy(record->szModule, Narrow(module.Name).c_str(), sizeof record->szModule - 1);
    std::strncpy(record->szExePath, Narrow(module.Path).c_str(), sizeof record->szExePath - 1);
    return TRUE;
}

BOOL WINAPI FakeModule32First(HANDLE handle, LPMODULEENTRY32 record) {
    SnapshotOf(handle).Position = 0;
    return FakeModule32Next(handle, record);
}

HMODULE WINAPI FakeLoadLibraryA(LPCSTR name) {
    current->LoadedLibraries.push_back(name);
    return nullptr;
}

}  // namespace

FakeSystem::FakeSystem() : saved_(DynamicFunctionSlots) {
    current = this;
    snapshots.clear();
    SetVersion(VER_PLATFORM_WIN32_NT, 5, 1);
    DynamicFunctionSlotSet& slots = DynamicFunctionSlots;
    slots.GetVersionExA = FakeGetVersionExA;
    slots.GetLastError = FakeGetLastError;
    slots.SetLastError = FakeSetLastError;
    slots.GetCurrentProcess = FakeGetCurrentProcess;
    slots.CloseHandle = FakeCloseHandle;
    slots.NtClose = FakeNtClose;
    slots.OpenProcessToken = FakeOpenProcessToken;
    slots.LookupPrivilegeValueA = FakeLookupPrivilegeValueA;
    slots.GetTokenInformation = FakeGetTokenInformation;
    slots.AdjustTokenPrivileges = FakeAdjustTokenPrivileges;
    slots.NtQuerySystemInformation = FakeNtQuerySystemInformation;
    slots.NtOpenProcess = FakeNtOpenProcess;
    slots.NtQueryInformationProcess = FakeNtQueryInformationProcess;
    slots.NtReadVirtualMemory = FakeNtReadVirtualMemory;
    slots.NtOpenThread = FakeNtOpenThread;
    slots.NtQueryInformationThread = FakeNtQueryInformationThread;
    slots.OpenProcess = FakeOpenProcess;
    slots.OpenThread = FakeOpenThread;
    slots.GetThreadContext = FakeGetThreadContext;
    slots.ReadProcessMemory = FakeReadProcessMemory;
    slots.TerminateProcess = FakeTerminateProcess;
    slots.TerminateThread = FakeTerminateThread;
    slots.WaitForSingleObject = FakeWaitForSingleObject;
    slots.VirtualQueryEx = FakeVirtualQueryEx;
    slots.CreateToolhelp32Snapshot = FakeCreateToolhelp32Snapshot;
    slots.Process32First = FakeProcess32First;
    slots.Process32Next = FakeProcess32Next;
    slots.Thread32First = FakeThread32First;
    slots.Thread32Next = FakeThread32Next;
    slots.Module32First = FakeModule32First;
    slots.Module32Next = FakeModule32Next;
    slots.LoadLibraryA = FakeLoadLibraryA;
}

FakeSystem::~FakeSystem() {
    DynamicFunctionSlots = saved_;
    current = nullptr;
}

FakeSystem& FakeSystem::Current() { return *current; }

void FakeSystem::SetVersion(DWORD platform, DWORD major, DWORD minor) {
    Version = OSVERSIONINFOA{};
    Version.dwOSVersionInfoSize = sizeof Version;
    Version.dwPlatformId = platform;
    Version.dwMajorVersion = major;
    Version.dwMinorVersion = minor;
}

void FakeSystem::AddProcess(const FakeProcess& process) { Processes.push_back(process); }

void FakeSystem::Map(DWORD pid, ULONG_PTR address, std::vector<BYTE> bytes) { Memory[pid][address] = std::move(bytes); }

bool FakeSystem::ReadMemory(DWORD pid, ULONG_PTR address, void* out, SIZE_T size) const {
    auto space = Memory.find(pid);
    if (space == Memory.end()) return false;
    for (const auto& [base, bytes] : space->second)
        if (address >= base && address - base <= bytes.size() && size <= bytes.size() - (address - base)) {
            std::memcpy(out, bytes.data() + (address - base), size);
            return true;
        }
    return false;
}

void FakeSystem::LayOutLoaderData() {
    for (const FakeProcess& process : Processes) {
        if (process.Modules.empty()) continue;
        const ULONG_PTR linkOffset = offsetof(NativeLoaderEntry, InMemoryOrderLinks);
        const ULONG_PTR head = kLoaderAt + offsetof(NativeLoaderData, InMemoryOrderModuleList);
        NativeEnvironmentHead environment{};
        environment.ImageBaseAddress = process.Modules.front().Base;
        environment.Ldr = kLoaderAt;
        Write(process.ProcessId, kEnvironmentAt, environment);
        // The list head is read as if it were an entry, so its block reaches that far.
        std::vector<BYTE> loaderBlock(0x200);
        NativeLoaderData loader{};
        loader.Length = sizeof loader;
        loader.InMemoryOrderModuleList.Flink = kEntriesAt + linkOffset;
        std::memcpy(loaderBlock.data(), &loader, sizeof loader);
        Map(process.ProcessId, kLoaderAt, loaderBlock);
        for (std::size_t i = 0; i < process.Modules.size(); ++i) {
            const FakeModule& module = process.Modules[i];
            ULONG_PTR at = kEntriesAt + i * kEntryStride;
            std::vector<BYTE> block(kEntryStride);
            NativeLoaderEntry entry{};
            entry.InMemoryOrderLinks.Flink = i + 1 < process.Modules.size() ? at + kEntryStride + linkOffset : head;
            entry.DllBase = module.Base;
            entry.SizeOfImage = module.Size;
            ULONG_PTR pathAt = at + 0x100;
            ULONG_PTR nameAt = at + 0x300;
            entry.FullDllName = {static_cast<USHORT>(module.Path.size() * 2),
                                 static_cast<USHORT>(module.Path.size() * 2 + 2), pathAt};
            entry.BaseDllName = {static_cast<USHORT>(module.Name.size() * 2),
                                 static_cast<USHORT>(module.Name.size() * 2 + 2), nameAt};
            std::memcpy(block.data(), &entry, sizeof entry);
            std::memcpy(block.data() + 0x100, module.Path.c_str(), (module.Path.size() + 1) * 2);
            std::memcpy(block.data() + 0x300, module.Name.c_str(), (module.Name.size() + 1) * 2);
            Map(process.ProcessId, at, block);
        }
    }
}

std::vector<BYTE> FakeSystem::NativeTable(ULONG_PTR callerBuffer) const {
    std::vector<BYTE> table;
    const std::size_t header = NativeEntryHeaderSize(Version.dwMajorVersion);
    for (std::size_t p = 0; p < Processes.size(); ++p) {
        const FakeProcess& process = Processes[p];
        std::size_t start = table.size();
        std::size_t names = start + header + process.Threads.size() * sizeof(NativeThreadRecord);
        std::size_t end = (names + (process.Name.size() + 1) * 2 + 7) & ~std::size_t{7};
        table.resize(end);
        NativeProcessEntry entry{};
        entry.NextEntryOffset = p + 1 < Processes.size() ? static_cast<ULONG>(end - start) : 0;
        entry.NumberOfThreads = static_cast<ULONG>(process.Threads.size());
        if (!process.Name.empty()) {
            entry.ImageName = {static_cast<USHORT>(process.Name.size() * 2),
                               static_cast<USHORT>(process.Name.size() * 2 + 2), callerBuffer + names};
            std::memcpy(table.data() + names, process.Name.c_str(), process.Name.size() * 2);
        }
        entry.BasePriority = process.BasePriority;
        entry.UniqueProcessId = process.ProcessId;
        entry.InheritedFromUniqueProcessId = process.ParentId;
        std::memcpy(table.data() + start, &entry, header);
        for (std::size_t t = 0; t < process.Threads.size(); ++t) {
            const FakeThread& thread = process.Threads[t];
            NativeThreadRecord record{};
            record.StartAddress = thread.KernelStart;
            record.UniqueProcess = process.ProcessId;
            record.UniqueThread = thread.ThreadId;
            record.Priority = thread.Priority;
            record.BasePriority = thread.BasePriority;
            std::memcpy(table.data() + start + header + t * sizeof record, &record, sizeof record);
        }
    }
    return table;
}

}  // namespace test
