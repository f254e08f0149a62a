// The kernel's process table (NtQuerySystemInformation class 5) and the walk over its entries.
// The table comes from the system, or from whatever stands in for it: every offset and pointer
// in it is checked against the buffer before it is followed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "processes/NativeLayouts.h"

struct ProcessTable {
    std::unique_ptr<BYTE[]> Bytes;
    std::size_t Size = 0;
};

// Asks for the whole table, growing the buffer while the system answers that it is too small.
// An empty table when the query fails or memory runs out.
ProcessTable QueryProcessTable();

// The byte offsets of the usable entries of `table`: entries whose header, thread records and
// image name lie inside the table. The walk ends at an entry whose NextEntryOffset leaves the
// table or breaks the alignment of entries; an entry that overlaps the next one is left out.
std::vector<std::size_t> WalkProcessTable(const BYTE* table, std::size_t size, std::size_t headerSize);

// The header of the entry at `offset`, copied out (the table need not be aligned).
NativeProcessEntry EntryAt(const BYTE* table, std::size_t offset);
NativeThreadRecord ThreadRecordAt(const BYTE* table, std::size_t entryOffset, std::size_t headerSize, DWORD index);
