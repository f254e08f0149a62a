// A made-up Windows for the snapshot library: its process table, Toolhelp records, other
// processes' memory, memory regions, threads and token, served through the late-bound function
// slots. The slots are restored when the fake goes.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/DynamicFunctions.h"
#include "processes/NativeLayouts.h"

namespace test {

struct FakeThread {
    DWORD ThreadId;
    ULONG_PTR KernelStart = 0x7C810000;  // the record in the process table
    ULONG_PTR Win32Start = 0;            // what class 9 answers
    LONG Priority = 9;
    LONG BasePriority = 8;
    ULONG_PTR BlockAddress = 0;          // its thread information block; 0: none
};

struct FakeModule {
    ULONG_PTR Base;
    ULONG Size;
    std::u16string Path;
    std::u16string Name;
};

struct FakeProcess {
    DWORD ProcessId;
    DWORD ParentId = 0;
    std::u16string Name;  // empty: no name (the idle process)
    LONG BasePriority = 8;
    std::vector<FakeThread> Threads;
    std::vector<FakeModule> Modules;  // loader order; the first is the executable
};

class FakeSystem {
public:
    FakeSystem();
    ~FakeSystem();
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    static FakeSystem& Current();

    // The version GetVersionExA reports.
    void SetVersion(DWORD platform, DWORD major, DWORD minor);
    void AddProcess(const FakeProcess& process);
    // Lays the processes' environment blocks, loader data and names out in their memory.
    void LayOutLoaderData();
    // Writes the process table the way the kernel does into `table` for the caller's buffer.
    std::vector<BYTE> NativeTable(ULONG_PTR callerBuffer) const;

    // Bytes of process `pid`'s memory at `address`.
    void Map(DWORD pid, ULONG_PTR address, std::vector<BYTE> bytes);
    bool ReadMemory(DWORD pid, ULONG_PTR address, void* out, SIZE_T size) const;
    template <typename Record>
    void Write(DWORD pid, ULONG_PTR address, const Record& record) {
        std::vector<BYTE> bytes(sizeof record);
        std::memcpy(bytes.data(), &record, sizeof record);
        Map(pid, address, bytes);
    }

    std::vector<FakeProcess> Processes;
    OSVERSIONINFOA Version{};
    bool NativeQueryFails = false;
    // The length a too-small query reports; 0: the length really needed.
    ULONG ReportedLength = 0;
    std::vector<ULONG> QuerySizes;
    // Changes the table after the kernel wrote it: the damaged tables of the tests.
    std::function<void(BYTE* table, ULONG size)> Damage;
    bool ToolhelpMissing = false;
    int SnapshotsTaken = 0;
    // Full paths in szExeFile, as the 9x family writes them.
    bool ToolhelpFullPaths = false;
    DWORD MainModuleId = 0;  // th32ModuleID of process records
    std::vector<MEMORY_BASIC_INFORMATION> Regions;
    std::vector<LUID_AND_ATTRIBUTES> TokenPrivileges;
    int AdjustCalls = 0;
    std::vector<std::string> LoadedLibraries;
    std::vector<DWORD> TerminatedProcesses;
    std::vector<DWORD> TerminatedThreads;
    std::vector<DWORD> RefusedOpens;  // ids of processes and threads that cannot be opened
    int OpenHandles = 0;
    std::map<DWORD, std::map<ULONG_PTR, std::vector<BYTE>>> Memory;

private:
    DynamicFunctionSlotSet saved_;
};

// The LUID the fake gives SeDebugPrivilege.
constexpr DWORD kDebugPrivilegeLuid = 20;

}  // namespace test
