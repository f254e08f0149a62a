// GlobalAlloc and LocalAlloc: both take fixed blocks from the process heap, and a block's handle
// is its address.
#include <cstdlib>
#include <mutex>
#include <set>

#include "kernel32/Exports.h"
#include "win32/allocation.h"
#include "win32/errors.h"

namespace {

struct Blocks {
    std::mutex lock;
    std::set<void*> live;
};

Blocks& HeapBlocks() {
    static Blocks blocks;
    return blocks;
}

HANDLE Allocate(UINT flags, SIZE_T bytes) {
    // Movable blocks need GlobalLock and GlobalUnlock, which nothing here calls.
    if (flags & ~static_cast<UINT>(GMEM_ZEROINIT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A zero-byte block is a valid block of its own.
    void* block = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard guard(HeapBlocks().lock);
    HeapBlocks().live.insert(block);
    return block;
}

HANDLE Free(HANDLE block) {
    {
        std::lock_guard guard(HeapBlocks().lock);
        if (HeapBlocks().live.erase(block) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return block;
        }
    }
    std::free(block);
    return nullptr;
}

}  // namespace

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) { return Allocate(flags, bytes); }
HGLOBAL WINAPI GlobalFree(HGLOBAL memory) { return memory == nullptr ? nullptr : Free(memory); }
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) { return Allocate(flags, bytes); }
HLOCAL WINAPI LocalFree(HLOCAL memory) { return memory == nullptr ? nullptr : Free(memory); }

WIN32_EXPORT("KERNEL32.DLL", GlobalAlloc);
WIN32_EXPORT("KERNEL32.DLL", GlobalFree);
WIN32_EXPORT("KERNEL32.DLL", LocalAlloc);
WIN32_EXPORT("KERNEL32.DLL", LocalFree);
