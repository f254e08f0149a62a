// The process heap over the C library's allocator: the blocks are the program's own memory.
#include <cstdlib>
#include <cstring>

#include "kernel32/Exports.h"
#include "win32/errors.h"
#include "win32/heap.h"

namespace {

// Any non-null value stands for the one heap; HeapAlloc checks that it is this one.
int processHeap;

HANDLE TheProcessHeap() { return &processHeap; }

}  // namespace

HANDLE WINAPI GetProcessHeap() { return TheProcessHeap(); }

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (heap != TheProcessHeap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((flags & HEAP_ZERO_MEMORY) != 0) std::memset(block, 0, bytes);
    return block;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID memory) {
    if (heap != TheProcessHeap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::free(memory);
    return TRUE;
}

WIN32_EXPORT("KERNEL32.DLL", GetProcessHeap);
WIN32_EXPORT("KERNEL32.DLL", HeapAlloc);
WIN32_EXPORT("KERNEL32.DLL", HeapFree);
