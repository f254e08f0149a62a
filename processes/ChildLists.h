// The lists a process cursor opens for its current process, and what both back-ends of the
// process list share.
#pragma once

#include <memory>
#include <vector>

#include "processes/NativeTable.h"
#include "processes/SnapshotData.h"

// The process table and the usable entries in it; thread lists made from it keep it alive.
class NativeProcessSnapshot : public SnapshotData {
public:
    NativeProcessSnapshot(ProcessTable table, std::size_t headerSize);
    DWORD ElementCount() const override { return static_cast<DWORD>(Entries.size()); }
    const BYTE* Bytes() const { return Table.Bytes.get(); }

    ProcessTable Table;
    std::size_t HeaderSize;
    std::vector<std::size_t> Entries;
};

ThreadCursor* OpenNativeThreadList(NativeProcessSnapshot* snapshot, std::size_t entryOffset);
ThreadCursor* OpenToolhelpThreadList(DWORD processId);
ModuleCursor* OpenNativeModuleList(DWORD processId);
ModuleCursor* OpenToolhelpModuleList(DWORD processId, DWORD mainModuleId);
RegionCursor* OpenRegionList(DWORD processId);

// Opens the process or thread, ends it with exit code 0 and waits until it has ended.
bool EndProcessAndWait(DWORD processId);
bool EndThreadAndWait(DWORD threadId);

// Operations that both process lists implement the same way, from the process id.
template <typename Data>
class ProcessListCursor : public ListCursor<ProcessCursor, Data> {
public:
    using ListCursor<ProcessCursor, Data>::ListCursor;
    RegionCursor* GetMemoryRegions() override { return OpenRegionList(this->ProcessId()); }
    bool Terminate() override { return EndProcessAndWait(this->ProcessId()); }
};

ProcessCursor* OpenNativeProcessList(DWORD majorVersion);
ProcessCursor* OpenToolhelpProcessList();
