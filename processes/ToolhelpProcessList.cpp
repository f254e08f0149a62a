// The Toolhelp back-end's process list: Windows 95, 98 and ME, NT from 5.2 on, and NT systems
// whose process table yields nothing.
#include <cstring>

#include "processes/ChildLists.h"
#include "processes/ToolhelpRecords.h"

namespace {

class ToolhelpProcessSnapshot : public SnapshotData {
public:
    DWORD ElementCount() const override { return static_cast<DWORD>(Records.size()); }
    std::vector<PROCESSENTRY32> Records;
};

class ToolhelpProcessList : public ProcessListCursor<ToolhelpProcessSnapshot> {
public:
    using ProcessListCursor::ProcessListCursor;

    SnapshotCursor* Clone() override { return NewCursor<ToolhelpProcessList>(data_); }
    DWORD ProcessId() override { return Current().th32ProcessID; }
    DWORD ParentProcessId() override { return Current().th32ParentProcessID; }
    LONG BasePriority() override { return Current().pcPriClassBase; }
    DWORD ThreadCount() override { return Current().cntThreads; }

    const char* Name() override {
        const char* file = Current().szExeFile;
        const char* lastBackslash = std::strrchr(file, '\\');
        return lastBackslash != nullptr ? lastBackslash + 1 : file;
    }

    // Windows 9x gives the full path in szExeFile; NT only the name, so the path is that of the
    // process's module whose id the process record names.
    const char* Path() override {
        const PROCESSENTRY32& process = Current();
        if (std::strchr(process.szExeFile, '\\') != nullptr || process.th32ProcessID == 0) return process.szExeFile;
        DynamicFunctionSlotSet& system = DynamicFunctionSlots;
        HANDLE snapshot = system.CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process.th32ProcessID);
        if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
        module_ = MODULEENTRY32{};
        module_.dwSize = sizeof module_;
        bool found = system.Module32First(snapshot, &module_) != FALSE;
        while (found && process.th32ModuleID != 0 && module_.th32ModuleID != process.th32ModuleID) {
            module_.dwSize = sizeof module_;
            found = system.Module32Next(snapshot, &module_) != FALSE;
        }
        system.CloseHandle(snapshot);
        if (!found) return nullptr;
        module_.szExePath[sizeof module_.szExePath - 1] = '\0';
        return module_.szExePath;
    }

    ThreadCursor* GetThreads() override { return OpenToolhelpThreadList(ProcessId()); }
    ModuleCursor* GetModules() override { return OpenToolhelpModuleList(ProcessId(), Current().th32ModuleID); }

private:
    const PROCESSENTRY32& Current() const { return data_->Records[index_]; }

    MODULEENTRY32 module_{};
};

}  // namespace

ProcessCursor* OpenToolhelpProcessList() {
    auto* snapshot = new (std::nothrow) ToolhelpProcessSnapshot;
    if (snapshot == nullptr) return nullptr;
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    snapshot->Records = ReadToolhelpRecords<PROCESSENTRY32>(
        TH32CS_SNAPPROCESS, 0, [&](HANDLE s, PROCESSENTRY32* r) { return system.Process32First(s, r); },
        [&](HANDLE s, PROCESSENTRY32* r) { return system.Process32Next(s, r); },
        [](PROCESSENTRY32& fresh, const PROCESSENTRY32& previous) { fresh.th32ProcessID = previous.th32ProcessID; },
        [](PROCESSENTRY32& record) {
            // The system's text is not trusted to end inside its field.
            record.szExeFile[sizeof record.szExeFile - 1] = '\0';
            return true;
        });
    auto* list = NewCursor<ToolhelpProcessList>(snapshot);
    if (list == nullptr) {
        delete snapshot;
        return nullptr;
    }
    return NonEmptyOrNull<ProcessCursor>(list);
}
