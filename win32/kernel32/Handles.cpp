#include "kernel32/Handles.h"

#include <vector>

namespace win32 {
namespace {

// Slot i holds handle value 4 * (i + 1): multiples of four as Windows hands out, never 0 or -1.
// A closed slot is given out again before a new one, the most recently closed first, as Windows
// reuses its handle values; until then its value is invalid. A drive walk opens and closes two
// handles per file, so the table stays a few slots long and an open allocates nothing but the
// object.
struct HandleTable {
    std::vector<std::unique_ptr<KernelObject>> slots;
    std::vector<size_t> freeSlots;
};

HandleTable& Table() {
    static HandleTable table;
    return table;
}

constexpr ULONG_PTR kHandleStep = 4;

// The slot of a handle value, or slots.size() for a value that names no slot.
size_t SlotOf(const HandleTable& table, HANDLE handle) {
    auto value = reinterpret_cast<ULONG_PTR>(handle);
    if (value == 0 || value % kHandleStep != 0 || value / kHandleStep > table.slots.size()) return table.slots.size();
    return value / kHandleStep - 1;
}

}  // namespace

HANDLE NewHandle(std::unique_ptr<KernelObject> object) {
    HandleTable& table = Table();
    size_t slot = table.slots.size();
    if (table.freeSlots.empty()) {
        table.slots.push_back(std::move(object));
    } else {
        slot = table.freeSlots.back();
        table.freeSlots.pop_back();
        table.slots[slot] = std::move(object);
    }
    return reinterpret_cast<HANDLE>((slot + 1) * kHandleStep);
}

KernelObject* LookupHandle(HANDLE handle) {
    const HandleTable& table = Table();
    size_t slot = SlotOf(table, handle);
    return slot < table.slots.size() ? table.slots[slot].get() : nullptr;
}

bool CloseKernelHandle(HANDLE handle) {
    HandleTable& table = Table();
    size_t slot = SlotOf(table, handle);
    if (slot == table.slots.size() || !table.slots[slot]) return false;
    // The slot is free before the object goes: a destructor that closes handles of its own (a
    // mapping's file) finds the table consistent.
    std::unique_ptr<KernelObject> object = std::move(table.slots[slot]);
    table.freeSlots.push_back(slot);
    object.reset();
    return true;
}

}  // namespace win32
