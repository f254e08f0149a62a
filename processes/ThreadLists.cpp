// Thread lists: on the native back-end the records that follow a process's entry in the process
// table (no system call, and the table stays alive while the list does); on the Toolhelp back-end
// the records of a thread snapshot that belong to the process.
#include "platform/DynamicFunctions.h"
#include "processes/ChildLists.h"
#include "processes/ThreadStart.h"
#include "processes/ToolhelpRecords.h"

namespace {

constexpr ULONG_PTR kLowestWin32Start = 0x100000;

// What both back-ends' thread lists share: the start probe, the stack description and its cache,
// and termination.
template <typename Data>
class ThreadListCursor : public ListCursor<ThreadCursor, Data> {
public:
    explicit ThreadListCursor(Data* data) : ListCursor<ThreadCursor, Data>(data) { MeasureStartOffsetsOnce(); }

    ULONG_PTR StartAddress() override { return ProbeStartAddress(*this); }
    DWORD Reserved() override { return 0; }
    const ThreadStackInfo* StackInfo() override { return stack_.Read(this->OwnerProcessId(), this->ThreadId()); }
    bool Terminate() override { return EndThreadAndWait(this->ThreadId()); }

private:
    StackInfoCache stack_;
};

class NativeThreadSnapshot : public SnapshotData {
public:
    NativeThreadSnapshot(NativeProcessSnapshot* processes, std::size_t entryOffset)
        : Processes(processes), EntryOffset(entryOffset),
          Count(EntryAt(processes->Bytes(), entryOffset).NumberOfThreads) {
        Processes->AddReference();
    }
    ~NativeThreadSnapshot() override { Processes->DropReference(); }
    DWORD ElementCount() const override { return Count; }
    NativeThreadRecord Record(DWORD index) const {
        return ThreadRecordAt(Processes->Bytes(), EntryOffset, Processes->HeaderSize, index);
    }

    NativeProcessSnapshot* Processes;
    std::size_t EntryOffset;
    DWORD Count;
};

class NativeThreadList : public ThreadListCursor<NativeThreadSnapshot> {
public:
    using ThreadListCursor::ThreadListCursor;

    SnapshotCursor* Clone() override { return NewCursor<NativeThreadList>(data_); }
    DWORD ThreadId() override { return static_cast<DWORD>(Current().UniqueThread); }
    DWORD OwnerProcessId() override { return static_cast<DWORD>(Current().UniqueProcess); }
    LONG BasePriority() override { return Current().BasePriority; }
    // Wraps as the 32-bit subtraction does: the table's priorities are not trusted to be sane.
    LONG PriorityDelta() override {
        NativeThreadRecord record = Current();
        return static_cast<LONG>(static_cast<DWORD>(record.Priority) - static_cast<DWORD>(record.BasePriority));
    }

    // The Win32 start address the kernel keeps; below the lowest address a program's code can
    // have, the stack's record, and failing that the kernel's own start.
    ULONG_PTR StartAddress() override {
        DynamicFunctionSlotSet& system = DynamicFunctionSlots;
        OBJECT_ATTRIBUTES attributes{};
        attributes.Length = sizeof attributes;
        CLIENT_ID client{};
        client.UniqueThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(ThreadId()));
        HANDLE thread = nullptr;
        ULONG_PTR address = 0;
        if (NT_SUCCESS(system.NtOpenThread(&thread, THREAD_ALL_ACCESS, &attributes, &client))) {
            if (!NT_SUCCESS(system.NtQueryInformationThread(
                    thread, static_cast<THREADINFOCLASS>(kThreadWin32StartAddressClass), &address, sizeof address,
                    nullptr)))
                address = 0;
            system.NtClose(thread);
        }
        if (address >= kLowestWin32Start) return address;
        ULONG_PTR probed = ProbeStartAddress(*this);
        return probed != 0 ? probed : Current().StartAddress;
    }

private:
    NativeThreadRecord Current() const { return data_->Record(index_); }
};

class ToolhelpThreadSnapshot : public SnapshotData {
public:
    DWORD ElementCount() const override { return static_cast<DWORD>(Records.size()); }
    std::vector<THREADENTRY32> Records;
};

class ToolhelpThreadList : public ThreadListCursor<ToolhelpThreadSnapshot> {
public:
    using ThreadListCursor::ThreadListCursor;

    SnapshotCursor* Clone() override { return NewCursor<ToolhelpThreadList>(data_); }
    DWORD ThreadId() override { return Current().th32ThreadID; }
    DWORD OwnerProcessId() override { return Current().th32OwnerProcessID; }
    LONG BasePriority() override { return Current().tpBasePri; }
    LONG PriorityDelta() override { return Current().tpDeltaPri; }

private:
    const THREADENTRY32& Current() const { return data_->Records[index_]; }
};

template <typename List, typename Snapshot>
ThreadCursor* OpenList(Snapshot* snapshot) {
    auto* list = NewCursor<List>(snapshot);
    if (list == nullptr) {
        delete snapshot;
        return nullptr;
    }
    return NonEmptyOrNull<ThreadCursor>(list);
}

}  // namespace

ThreadCursor* OpenNativeThreadList(NativeProcessSnapshot* processes, std::size_t entryOffset) {
    if (EntryAt(processes->Bytes(), entryOffset).NumberOfThreads == 0) return nullptr;
    auto* snapshot = new (std::nothrow) NativeThreadSnapshot(processes, entryOffset);
    if (snapshot == nullptr) return nullptr;
    return OpenList<NativeThreadList>(snapshot);
}

ThreadCursor* OpenToolhelpThreadList(DWORD processId) {
    auto* snapshot = new (std::nothrow) ToolhelpThreadSnapshot;
    if (snapshot == nullptr) return nullptr;
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    snapshot->Records = ReadToolhelpRecords<THREADENTRY32>(
        TH32CS_SNAPTHREAD, processId, [&](HANDLE s, THREADENTRY32* r) { return system.Thread32First(s, r); },
        [&](HANDLE s, THREADENTRY32* r) { return system.Thread32Next(s, r); },
        [](THREADENTRY32& fresh, const THREADENTRY32& previous) { fresh.th32ThreadID = previous.th32ThreadID; },
        [processId](THREADENTRY32& record) { return record.th32OwnerProcessID == processId; });
    return OpenList<ToolhelpThreadList>(snapshot);
}
