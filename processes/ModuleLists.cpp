// Module lists, sorted by base address so that a thread's start address finds its module by
// halves: on the native back-end the loader entries read from the process, whose names are read
// from it again on each call; on the Toolhelp back-end the records of a module snapshot.
#include <algorithm>
#include <numeric>

#include "processes/ChildLists.h"
#include "processes/RemoteProcess.h"
#include "processes/ToolhelpRecords.h"

namespace {

template <typename Record>
class ModuleSnapshot : public SnapshotData {
public:
    DWORD ElementCount() const override { return static_cast<DWORD>(Records.size()); }

    // Orders the records by base and notes their ranges.
    void Sort(ULONG_PTR (*base)(const Record&), ULONG_PTR (*size)(const Record&)) {
        std::stable_sort(Records.begin(), Records.end(),
                         [base](const Record& a, const Record& b) { return base(a) < base(b); });
        Ranges.clear();
        for (const Record& record : Records) Ranges.push_back({base(record), size(record)});
    }

    std::vector<Record> Records;
    std::vector<AddressRange> Ranges;
    DWORD ProcessId = 0;
    ULONG_PTR MainBase = 0;
};

// Seeking and the main module, the same for both kinds of record.
template <typename Record>
class ModuleListCursor : public ListCursor<ModuleCursor, ModuleSnapshot<Record>> {
public:
    using ListCursor<ModuleCursor, ModuleSnapshot<Record>>::ListCursor;

    DWORD OwnerProcessId() override { return this->data_->ProcessId; }
    ULONG_PTR BaseAddress() override { return Range().Base; }
    ULONG_PTR EndAddress() override { return Range().Base + Range().Size - 1; }
    bool Seek(ULONG_PTR address) override {
        long found = FindRange(this->data_->Ranges, address);
        if (found < 0) return false;
        this->index_ = static_cast<DWORD>(found);
        return true;
    }
    bool SeekMainModule() override { return this->data_->MainBase != 0 && Seek(this->data_->MainBase); }
    bool IsMainModule() override { return Range().Base == this->data_->MainBase; }

protected:
    const Record& Current() const { return this->data_->Records[this->index_]; }
    const AddressRange& Range() const { return this->data_->Ranges[this->index_]; }
};

using NativeModuleSnapshot = ModuleSnapshot<NativeLoaderEntry>;

class NativeModuleList : public ModuleListCursor<NativeLoaderEntry> {
public:
    using ModuleListCursor::ModuleListCursor;

    SnapshotCursor* Clone() override { return NewCursor<NativeModuleList>(data_); }
    const char* Name() override { return ReadName(Current().BaseDllName, name_) ? name_.Text() : ""; }
    const char* Path() override { return ReadName(Current().FullDllName, path_) ? path_.Text() : nullptr; }

private:
    bool ReadName(const NativeString& text, TextCache& cache) {
        if (text.Buffer == 0) return false;
        RemoteProcess process(OwnerProcessId());
        return process.ReadText(text, cache);
    }

    TextCache name_;
    TextCache path_;
};

using ToolhelpModuleSnapshot = ModuleSnapshot<MODULEENTRY32>;

class ToolhelpModuleList : public ModuleListCursor<MODULEENTRY32> {
public:
    using ModuleListCursor::ModuleListCursor;

    SnapshotCursor* Clone() override { return NewCursor<ToolhelpModuleList>(data_); }
    const char* Name() override { return Current().szModule; }
    const char* Path() override { return Current().szExePath; }
};

template <typename List, typename Snapshot>
ModuleCursor* OpenList(Snapshot* snapshot) {
    auto* list = NewCursor<List>(snapshot);
    if (list == nullptr) {
        delete snapshot;
        return nullptr;
    }
    return NonEmptyOrNull<ModuleCursor>(list);
}

}  // namespace

ModuleCursor* OpenNativeModuleList(DWORD processId) {
    if (processId == 0) return nullptr;
    auto* snapshot = new (std::nothrow) NativeModuleSnapshot;
    if (snapshot == nullptr) return nullptr;
    snapshot->ProcessId = processId;
    try {
        RemoteProcess process(processId);
        snapshot->Records = ReadLoaderEntries(process, snapshot->MainBase);
        snapshot->Sort([](const NativeLoaderEntry& entry) { return entry.DllBase; },
                       [](const NativeLoaderEntry& entry) { return static_cast<ULONG_PTR>(entry.SizeOfImage); });
    } catch (const std::bad_alloc&) {
        snapshot->Records.clear();
        snapshot->Ranges.clear();
    }
    return OpenList<NativeModuleList>(snapshot);
}

ModuleCursor* OpenToolhelpModuleList(DWORD processId, DWORD mainModuleId) {
    auto* snapshot = new (std::nothrow) ToolhelpModuleSnapshot;
    if (snapshot == nullptr) return nullptr;
    snapshot->ProcessId = processId;
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    snapshot->Records = ReadToolhelpRecords<MODULEENTRY32>(
        TH32CS_SNAPMODULE, processId, [&](HANDLE s, MODULEENTRY32* r) { return system.Module32First(s, r); },
        [&](HANDLE s, MODULEENTRY32* r) { return system.Module32Next(s, r); },
        [](MODULEENTRY32& fresh, const MODULEENTRY32& previous) { fresh.th32ModuleID = previous.th32ModuleID; },
        [](MODULEENTRY32& record) {
            record.szModule[sizeof record.szModule - 1] = '\0';
            record.szExePath[sizeof record.szExePath - 1] = '\0';
            return true;
        });
    try {
        auto base = [](const MODULEENTRY32& record) { return reinterpret_cast<ULONG_PTR>(record.modBaseAddr); };
        if (mainModuleId == 0 && !snapshot->Records.empty()) snapshot->MainBase = base(snapshot->Records.front());
        snapshot->Sort(base, [](const MODULEENTRY32& record) { return static_cast<ULONG_PTR>(record.modBaseSize); });
        for (const MODULEENTRY32& record : snapshot->Records)
            if (mainModuleId != 0 && record.th32ModuleID == mainModuleId) snapshot->MainBase = base(record);
    } catch (const std::bad_alloc&) {
        snapshot->Records.clear();
        snapshot->Ranges.clear();
    }
    return OpenList<ToolhelpModuleList>(snapshot);
}
