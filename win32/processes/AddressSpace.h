// The address space of a process of the machine: its committed regions and the bytes they hold.
// Everything not written reads as zero; addresses outside every region are free.
#pragma once

#include <map>
#include <vector>

#include "win32/kernel32.h"
#include "win32/process.h"

namespace win32 {

struct Region {
    ULONG_PTR base = 0;  // page-aligned
    ULONG_PTR size = 0;  // a multiple of the page size
    DWORD protect = PAGE_READWRITE;
    DWORD type = MEM_PRIVATE;
};

class AddressSpace {
public:
    // Adds a committed region; false when it overlaps one there already.
    bool Commit(const Region& region);
    // The region that holds `address`, or null.
    const Region* RegionAt(ULONG_PTR address) const;
    // Places bytes in the space; those outside every region are never read.
    void Write(ULONG_PTR address, const BYTE* bytes, size_t size);

    // How many bytes from `address` on, up to `size`, can be read without a gap or a page that
    // refuses reading.
    SIZE_T Readable(ULONG_PTR address, SIZE_T size) const;
    // Copies `size` readable bytes from `address`.
    void Copy(ULONG_PTR address, SIZE_T size, BYTE* out) const;
    // What VirtualQueryEx reports for `address`, which lies below the end of the user space.
    MEMORY_BASIC_INFORMATION Query(ULONG_PTR address) const;

private:
    std::map<ULONG_PTR, Region> regions_;           // by base
    std::map<ULONG_PTR, std::vector<BYTE>> bytes_;  // by address
    size_t longestWrite_ = 0;
};

}  // namespace win32
