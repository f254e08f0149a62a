// The committed, accessible memory regions of a process in address order, each with its access
// bits and a tag its caller keeps. Guard pages and no-access pages are left out: reading them
// would fault or trip the guard the process set.
#include "platform/DynamicFunctions.h"
#include "processes/ChildLists.h"

namespace {

struct Region {
    AddressRange Range;
    DWORD Access;
    DWORD Tag;
};

class RegionSnapshot : public SnapshotData {
public:
    DWORD ElementCount() const override { return static_cast<DWORD>(Regions.size()); }
    std::vector<Region> Regions;
    std::vector<AddressRange> Ranges;
    DWORD ProcessId = 0;
};

class RegionList : public ListCursor<RegionCursor, RegionSnapshot> {
public:
    using ListCursor::ListCursor;

    SnapshotCursor* Clone() override { return NewCursor<RegionList>(data_); }
    DWORD OwnerProcessId() override { return data_->ProcessId; }
    DWORD Access() override { return Current().Access; }
    ULONG_PTR BaseAddress() override { return Current().Range.Base; }
    ULONG_PTR EndAddress() override { return Current().Range.Base + Current().Range.Size - 1; }
    bool Seek(ULONG_PTR address) override {
        long found = FindRange(data_->Ranges, address);
        if (found < 0) return false;
        index_ = static_cast<DWORD>(found);
        return true;
    }
    DWORD Tag() override { return Current().Tag; }
    DWORD SetTag(DWORD value) override {
        DWORD old = Current().Tag;
        Current().Tag = value;
        return old;
    }

private:
    Region& Current() { return data_->Regions[index_]; }
};

DWORD AccessOf(const MEMORY_BASIC_INFORMATION& region) {
    DWORD access = 0;
    switch (region.Protect & ~PAGE_NOACCESS & 0xFF) {
        case PAGE_READONLY: access = RegionReadable; break;
        case PAGE_READWRITE:
        case PAGE_WRITECOPY: access = RegionReadable | RegionWritable; break;
        case PAGE_EXECUTE: access = RegionExecutable; break;
        case PAGE_EXECUTE_READ: access = RegionReadable | RegionExecutable; break;
        case PAGE_EXECUTE_READWRITE:
        case PAGE_EXECUTE_WRITECOPY: access = RegionReadable | RegionWritable | RegionExecutable; break;
        default: break;
    }
    if (region.Type & MEM_IMAGE) access |= RegionImage;
    return access;
}

bool Listed(const MEMORY_BASIC_INFORMATION& region) {
    return region.State != MEM_RESERVE && region.State != MEM_FREE && !(region.Protect & PAGE_NOACCESS) &&
           !(region.Protect & PAGE_GUARD);
}

}  // namespace

RegionCursor* OpenRegionList(DWORD processId) {
    if (processId == 0) return nullptr;
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    HANDLE process = system.OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (process == nullptr) return nullptr;
    auto* snapshot = new (std::nothrow) RegionSnapshot;
    if (snapshot == nullptr) {
        system.CloseHandle(process);
        return nullptr;
    }
    snapshot->ProcessId = processId;
    try {
        ULONG_PTR address = 0;
        MEMORY_BASIC_INFORMATION region{};
        // The walk ends when a query fails or the address wraps round to 0; a region that is
        // gone by the time of its query ends it too, and one that does not advance would repeat.
        while (system.VirtualQueryEx(process, reinterpret_cast<LPCVOID>(address), &region, sizeof region) != 0) {
            auto base = reinterpret_cast<ULONG_PTR>(region.BaseAddress);
            if (region.RegionSize == 0 || base > address || address - base >= region.RegionSize) break;
            if (Listed(region)) {
                snapshot->Regions.push_back({{base, region.RegionSize}, AccessOf(region), 0});
                snapshot->Ranges.push_back({base, region.RegionSize});
            }
            ULONG_PTR next = base + region.RegionSize;
            if (next == 0 || next <= address) break;
            address = next;
        }
    } catch (const std::bad_alloc&) {
        snapshot->Regions.clear();
        snapshot->Ranges.clear();
    }
    system.CloseHandle(process);
    auto* list = NewCursor<RegionList>(snapshot);
    if (list == nullptr) {
        delete snapshot;
        return nullptr;
    }
    return NonEmptyOrNull<RegionCursor>(list);
}
