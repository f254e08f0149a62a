#include "processes/AddressSpace.h"

#include <algorithm>
#include <cstring>

#include "machine/ProcessConfig.h"
#include "processes/SystemArea.h"

namespace win32 {
namespace {

bool Readable(DWORD protect) { return (protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0; }

}  // namespace

bool AddressSpace::Commit(const Region& region) {
    auto next = regions_.lower_bound(region.base);
    if (next != regions_.end() && next->first < region.base + region.size) return false;
    if (next != regions_.begin()) {
        const Region& before = std::prev(next)->second;
        if (before.base + before.size > region.base) return false;
    }
    regions_.emplace(region.base, region);
    return true;
}

const Region* AddressSpace::RegionAt(ULONG_PTR address) const {
    auto after = regions_.upper_bound(address);
    if (after == regions_.begin()) return nullptr;
    const Region& region = std::prev(after)->second;
    return address - region.base < region.size ? &region : nullptr;
}

void AddressSpace::Write(ULONG_PTR address, const BYTE* bytes, size_t size) {
    std::vector<BYTE>& stored = bytes_[address];
    if (stored.size() < size) stored.resize(size);
    longestWrite_ = std::max(longestWrite_, size);
    std::memcpy(stored.data(), bytes, size);
}

SIZE_T AddressSpace::Readable(ULONG_PTR address, SIZE_T size) const {
    SIZE_T readable = 0;
    while (readable < size) {
        const Region* region = RegionAt(address + readable);
        if (region == nullptr || !win32::Readable(region->protect)) break;
        readable += std::min<SIZE_T>(size - readable, region->base + region->size - (address + readable));
    }
    return readable;
}

void AddressSpace::Copy(ULONG_PTR address, SIZE_T size, BYTE* out) const {
    std::memset(out, 0, size);
    // Writes that begin before `address` may still reach into it, by at most the longest one.
    ULONG_PTR first = address > longestWrite_ ? address - longestWrite_ : 0;
    for (auto it = bytes_.lower_bound(first); it != bytes_.end(); ++it) {
        const auto& [start, bytes] = *it;
        if (start >= address + size) break;
        ULONG_PTR end = start + bytes.size();
        if (end <= address) continue;
        ULONG_PTR from = std::max<ULONG_PTR>(start, address);
        ULONG_PTR to = std::min<ULONG_PTR>(end, address + size);
        std::memcpy(out + (from - address), bytes.data() + (from - start), to - from);
    }
}

MEMORY_BASIC_INFORMATION AddressSpace::Query(ULONG_PTR address) const {
    MEMORY_BASIC_INFORMATION info{};
    ULONG_PTR page = address & ~(kPageSize - 1);
    info.BaseAddress = reinterpret_cast<PVOID>(page);
    if (const Region* region = RegionAt(page)) {
        info.AllocationBase = reinterpret_cast<PVOID>(region->base);
        info.AllocationProtect = region->protect & ~PAGE_GUARD;
        info.RegionSize = region->base + region->size - page;
        info.State = MEM_COMMIT;
        info.Protect = region->protect;
        info.Type = region->type;
        return info;
    }
    auto next = regions_.upper_bound(page);
    info.RegionSize = (next == regions_.end() ? kUserSpaceEnd : next->first) - page;
    info.State = MEM_FREE;
    info.Protect = PAGE_NOACCESS;
    return info;
}

}  // namespace win32
