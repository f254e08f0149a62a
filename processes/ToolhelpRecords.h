// Reading a whole Toolhelp snapshot into an array by the First/Next protocol, for the process,
// thread and module records alike.
#pragma once

#include <new>
#include <vector>

#include "platform/DynamicFunctions.h"

// The records that a snapshot of `flags` for `processId` yields and that `keep` accepts, in the
// system's order. `first` and `next` fill a record whose dwSize is set; `prepare(record, previous)`
// presets a fresh record from the one before it. Empty when the snapshot cannot be taken or
// memory runs out.
template <typename Record, typename First, typename Next, typename Prepare, typename Keep>
std::vector<Record> ReadToolhelpRecords(DWORD flags, DWORD processId, First first, Next next, Prepare prepare,
                                        Keep keep) {
    std::vector<Record> records;
    HANDLE snapshot = DynamicFunctionSlots.CreateToolhelp32Snapshot(flags, processId);
    if (snapshot == INVALID_HANDLE_VALUE) return records;
    try {
        Record record{};
        record.dwSize = sizeof record;
        for (BOOL more = first(snapshot, &record); more; more = next(snapshot, &record)) {
            if (keep(record)) records.push_back(record);
            Record fresh{};
            fresh.dwSize = sizeof fresh;
            prepare(fresh, record);
            record = fresh;
        }
    } catch (const std::bad_alloc&) {
        records.clear();
    }
    DynamicFunctionSlots.CloseHandle(snapshot);
    return records;
}
