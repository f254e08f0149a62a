// The native back-end's process list: the kernel's whole process table, taken in one call.
// Entries are found through a table of their offsets made once, so moving back costs no walk and
// nothing is written into the system's buffer.
#include <utility>

#include "processes/ChildLists.h"
#include "processes/RemoteProcess.h"

namespace {

const char kIdleProcessName[] = "[System Process]";

class NativeProcessList : public ProcessListCursor<NativeProcessSnapshot> {
public:
    using ProcessListCursor::ProcessListCursor;

    SnapshotCursor* Clone() override { return NewCursor<NativeProcessList>(data_); }
    DWORD ProcessId() override { return static_cast<DWORD>(Current().UniqueProcessId); }
    DWORD ParentProcessId() override { return static_cast<DWORD>(Current().InheritedFromUniqueProcessId); }
    LONG BasePriority() override { return Current().BasePriority; }
    DWORD ThreadCount() override { return Current().NumberOfThreads; }

    const char* Name() override {
        if (name_.Index == static_cast<long>(index_) && name_.Capacity() != 0) return name_.Text();
        NativeProcessEntry entry = Current();
        name_.Index = static_cast<long>(index_);
        std::size_t characters = entry.ImageName.Length / sizeof(WCHAR);
        if (!name_.Reserve(entry.ImageName.Buffer == 0 ? sizeof kIdleProcessName : characters + 1)) {
            name_.Index = -1;
            return "";
        }
        if (entry.ImageName.Buffer == 0) {
            std::copy(kIdleProcessName, kIdleProcessName + sizeof kIdleProcessName, name_.Text());
        } else {
            // The walk made sure the name lies inside the table.
            NarrowText(reinterpret_cast<const WCHAR*>(entry.ImageName.Buffer), characters, name_.Text(),
                       name_.Capacity());
        }
        return name_.Text();
    }

    const char* Path() override {
        if (path_.Index == static_cast<long>(index_) && path_.Capacity() != 0) return path_.Text();
        path_.Index = -1;
        DWORD processId = ProcessId();
        if (processId == 0) return nullptr;
        RemoteProcess process(processId);
        ULONG_PTR imageBase = 0;
        ULONG_PTR firstLink = 0;
        if (!process.ReadLoaderStart(imageBase, firstLink)) return nullptr;
        NativeLoaderEntry entry;
        if (!process.ReadLoaderEntry(firstLink, entry)) return nullptr;
        for (DWORD step = 0; entry.DllBase != imageBase; ++step) {
            ULONG_PTR next = entry.InMemoryOrderLinks.Flink;
            if (next == 0 || next == firstLink || step == kMostLoaderEntries || !process.ReadLoaderEntry(next, entry))
                return nullptr;
        }
        if (!process.ReadText(entry.FullDllName, path_)) return nullptr;
        path_.Index = static_cast<long>(index_);
        return path_.Text();
    }

    ThreadCursor* GetThreads() override { return OpenNativeThreadList(data_, data_->Entries[index_]); }
    ModuleCursor* GetModules() override { return OpenNativeModuleList(ProcessId()); }

private:
    NativeProcessEntry Current() const { return EntryAt(data_->Bytes(), data_->Entries[index_]); }

    TextCache name_;
    TextCache path_;
};

}  // namespace

NativeProcessSnapshot::NativeProcessSnapshot(ProcessTable table, std::size_t headerSize)
    : Table(std::move(table)), HeaderSize(headerSize) {
    if (Table.Bytes) Entries = WalkProcessTable(Table.Bytes.get(), Table.Size, HeaderSize);
}

ProcessCursor* OpenNativeProcessList(DWORD majorVersion) {
    auto* snapshot = new (std::nothrow) NativeProcessSnapshot(QueryProcessTable(), NativeEntryHeaderSize(majorVersion));
    if (snapshot == nullptr) return nullptr;
    auto* list = NewCursor<NativeProcessList>(snapshot);
    if (list == nullptr) {
        delete snapshot;
        return nullptr;
    }
    return NonEmptyOrNull<ProcessCursor>(list);
}
