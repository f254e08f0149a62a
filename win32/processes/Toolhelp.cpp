// kernel32: Toolhelp snapshots. A snapshot copies, when it is taken, the records that the First
// and Next calls then hand out one by one; Windows 9x names a process by its full path, NT by
// its file name only.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel32/Exports.h"
#include "kernel32/Handles.h"
#include "kernel32/PathArguments.h"
#include "kernel32/ProcessObject.h"
#include "machine/Machine.h"
#include "processes/MachineProcesses.h"
#include "win32/errors.h"
#include "win32/kernel32.h"
#include "win32/process.h"
#include "win32/toolhelp.h"

using namespace win32;

namespace {

template <class Record>
struct Records {
    std::vector<Record> records;
    size_t next = 0;
};

struct SnapshotObject : KernelObject {
    Records<PROCESSENTRY32> processes;
    Records<THREADENTRY32> threads;
    Records<MODULEENTRY32> modules;
};

// Windows 9x gives each module of the system an id of its own, and the process record names its
// main module's; NT gives every module 1 and processes 0.
DWORD ModuleId(bool nt, size_t index) { return nt ? 1 : 0x100 + static_cast<DWORD>(index); }

void CopyText(char* field, size_t size, const std::string& text) {
    size_t length = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

std::vector<PROCESSENTRY32> ProcessRecords(bool nt) {
    std::vector<PROCESSENTRY32> records;
    if (nt) {
        PROCESSENTRY32 idle{};
        idle.dwSize = sizeof idle;
        idle.cntThreads = 1;
        CopyText(idle.szExeFile, MAX_PATH, "[System Process]");
        records.push_back(idle);
    }
    for (const ProcessConfig& process : MachineProcesses()) {
        if (process.terminated) continue;
        PROCESSENTRY32 record{};
        record.dwSize = sizeof record;
        record.th32ProcessID = process.pid;
        record.th32ModuleID = nt || process.modules.empty() ? 0 : ModuleId(nt, 0);
        record.cntThreads = static_cast<DWORD>(
            std::count_if(process.threads.begin(), process.threads.end(), [](const ThreadConfig& t) { return !t.terminated; }));
        record.th32ParentProcessID = process.parentPid;
        record.pcPriClassBase = process.basePriority;
        CopyText(record.szExeFile, MAX_PATH, AnsiName(nt ? process.BaseName() : process.image));
        records.push_back(record);
    }
    return records;
}

std::vector<THREADENTRY32> ThreadRecords() {
    std::vector<THREADENTRY32> records;
    for (const ProcessConfig& process : MachineProcesses()) {
        if (process.terminated) continue;
        for (const ThreadConfig& thread : process.threads) {
            if (thread.terminated) continue;
            THREADENTRY32 record{};
            record.dwSize = sizeof record;
            record.th32ThreadID = thread.tid;
            record.th32OwnerProcessID = process.pid;
            record.tpBasePri = process.basePriority;
            records.push_back(record);
        }
    }
    return records;
}

std::vector<MODULEENTRY32> ModuleRecords(const ProcessConfig& process, bool nt) {
    std::vector<MODULEENTRY32> records;
    for (size_t i = 0; i < process.modules.size(); ++i) {
        const ModuleConfig& module = process.modules[i];
        MODULEENTRY32 record{};
        record.dwSize = sizeof record;
        record.th32ModuleID = ModuleId(nt, i);
        record.th32ProcessID = process.pid;
        record.GlblcntUsage = record.ProccntUsage = 0xFFFF;
        record.modBaseAddr = reinterpret_cast<BYTE*>(module.base);
        record.modBaseSize = module.size;
        record.hModule = reinterpret_cast<HMODULE>(module.base);
        std::string path = AnsiName(module.path);
        CopyText(record.szModule, sizeof record.szModule, path.substr(path.find_last_of('\\') + 1));
        CopyText(record.szExePath, sizeof record.szExePath, path);
        records.push_back(record);
    }
    return records;
}

template <class Record>
BOOL Hand(HANDLE snapshot, Record* entry, Records<Record> SnapshotObject::*kind, bool first) {
    auto* taken = LookupHandleAs<SnapshotObject>(snapshot);
    if (taken == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (entry == nullptr || entry->dwSize < sizeof(Record)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    Records<Record>& records = taken->*kind;
    if (first) records.next = 0;
    if (records.next >= records.records.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *entry = records.records[records.next++];
    return TRUE;
}

}  // namespace

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
    const bool nt = CurrentMachine().Config().version.IsNT();
    auto snapshot = std::make_unique<SnapshotObject>();
    if (flags & TH32CS_SNAPMODULE) {
        DWORD pid = processId == 0 ? OwnProcessId() : processId;
        ProcessConfig* process = LiveProcess(pid);
        if (process == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        // The modules are read from the process, which must let itself be read.
        if (nt && (process->deniedRights & (PROCESS_QUERY_INFORMATION | PROCESS_VM_READ))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        snapshot->modules.records = ModuleRecords(*process, nt);
    }
    if (flags & TH32CS_SNAPPROCESS) snapshot->processes.records = ProcessRecords(nt);
    if (flags & TH32CS_SNAPTHREAD) snapshot->threads.records = ThreadRecords();
    return NewHandle(std::move(snapshot));
}

BOOL WINAPI Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) {
    return Hand(snapshot, entry, &SnapshotObject::processes, true);
}
BOOL WINAPI Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) {
    return Hand(snapshot, entry, &SnapshotObject::processes, false);
}
BOOL WINAPI Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry) {
    return Hand(snapshot, entry, &SnapshotObject::threads, true);
}
BOOL WINAPI Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry) {
    return Hand(snapshot, entry, &SnapshotObject::threads, false);
}
BOOL WINAPI Module32First(HANDLE snapshot, LPMODULEENTRY32 entry) {
    return Hand(snapshot, entry, &SnapshotObject::modules, true);
}
BOOL WINAPI Module32Next(HANDLE snapshot, LPMODULEENTRY32 entry) {
    return Hand(snapshot, entry, &SnapshotObject::modules, false);
}

WIN32_EXPORT("KERNEL32.DLL", CreateToolhelp32Snapshot);
WIN32_EXPORT("KERNEL32.DLL", Process32First);
WIN32_EXPORT("KERNEL32.DLL", Process32Next);
WIN32_EXPORT("KERNEL32.DLL", Thread32First);
WIN32_EXPORT("KERNEL32.DLL", Thread32Next);
WIN32_EXPORT("KERNEL32.DLL", Module32First);
WIN32_EXPORT("KERNEL32.DLL", Module32Next);
