#include "processes/NativeTable.h"

#include <cstring>
#include <new>

#include "platform/DynamicFunctions.h"

namespace {

constexpr ULONG kFirstTableSize = 0x8000;
constexpr ULONG kTableGrowth = 0x8000;
// A table larger than this is no process table: a system that keeps asking for more is not
// followed for ever.
constexpr ULONG kLargestTable = 0x10000000;

bool NameInside(const NativeProcessEntry& entry, const BYTE* table, std::size_t size) {
    if (entry.ImageName.Buffer == 0) return true;
    auto start = reinterpret_cast<ULONG_PTR>(table);
    if (entry.ImageName.Buffer < start) return false;
    ULONG_PTR offset = entry.ImageName.Buffer - start;
    return offset <= size && entry.ImageName.Length <= size - offset && offset % sizeof(WCHAR) == 0;
}

}  // namespace

ProcessTable QueryProcessTable() {
    ProcessTable table;
    ULONG size = kFirstTableSize;
    for (;;) {
        // Zeroed, so that a system that fills less than it says leaves no stale bytes to walk.
        table.Bytes.reset(new (std::nothrow) BYTE[size]());
        if (!table.Bytes) return {};
        ULONG returnLength = 0;
        NTSTATUS status = DynamicFunctionSlots.NtQuerySystemInformation(SystemProcessInformation, table.Bytes.get(),
                                                                        size, &returnLength);
        if (status == kStatusSuccess) {
            table.Size = returnLength != 0 && returnLength < size ? returnLength : size;
            return table;
        }
        if (status != kStatusInfoLengthMismatch) return {};
        // An answer of the same size again would ask the same question for ever.
        size = returnLength > size ? returnLength : size + kTableGrowth;
        if (size > kLargestTable) return {};
    }
}

NativeProcessEntry EntryAt(const BYTE* table, std::size_t offset) {
    NativeProcessEntry entry{};
    std::memcpy(&entry, table + offset, sizeof entry);
    return entry;
}

NativeThreadRecord ThreadRecordAt(const BYTE* table, std::size_t entryOffset, std::size_t headerSize, DWORD index) {
    NativeThreadRecord record;
    std::memcpy(&record, table + entryOffset + headerSize + index * sizeof record, sizeof record);
    return record;
}

std::vector<std::size_t> WalkProcessTable(const BYTE* table, std::size_t size, std::size_t headerSize) {
    std::vector<std::size_t> entries;
    std::size_t offset = 0;
    // Copying a header reads sizeof(NativeProcessEntry) bytes even where the system's is shorter.
    const std::size_t readable = headerSize > sizeof(NativeProcessEntry) ? headerSize : sizeof(NativeProcessEntry);
    while (offset <= size && size - offset >= readable) {
        NativeProcessEntry entry = EntryAt(table, offset);
        std::size_t room = entry.NextEntryOffset != 0 ? entry.NextEntryOffset : size - offset;
        if (room > size - offset) room = size - offset;
        bool fits = room >= headerSize && entry.NumberOfThreads <= (room - headerSize) / sizeof(NativeThreadRecord);
        if (fits && NameInside(entry, table, size)) entries.push_back(offset);
        if (entry.NextEntryOffset == 0 || entry.NextEntryOffset % sizeof(ULONG) != 0 ||
            entry.NextEntryOffset > size - offset)
            break;
        offset += entry.NextEntryOffset;
    }
    return entries;
}
