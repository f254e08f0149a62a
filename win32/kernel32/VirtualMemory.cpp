// Committed memory of the process, page-aligned and zero-filled as VirtualAlloc gives it.
#include <sys/mman.h>
#include <unistd.h>

#include <map>

#include "kernel32/Exports.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace {

// Each allocation's size, for MEM_RELEASE, which names only its base address.
std::map<void*, SIZE_T>& Allocations() {
    static std::map<void*, SIZE_T> allocations;
    return allocations;
}

int Protection(DWORD protect) {
    switch (protect) {
        case PAGE_NOACCESS: return PROT_NONE;
        case PAGE_READONLY: return PROT_READ;
        case PAGE_READWRITE:
        case PAGE_WRITECOPY: return PROT_READ | PROT_WRITE;
        default: return -1;
    }
}

}  // namespace

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
    int protection = Protection(protect);
    bool known = (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) == 0 && (allocationType & (MEM_COMMIT | MEM_RESERVE));
    if (size == 0 || protection < 0 || !known) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (address != nullptr) {
        // Committing inside a reservation made before: the pages exist already.
        for (const auto& [base, length] : Allocations()) {
            auto* start = static_cast<char*>(base);
            auto* wanted = static_cast<char*>(address);
            if (wanted >= start && wanted + size <= start + length) {
                auto page = static_cast<ULONG_PTR>(::sysconf(_SC_PAGESIZE));
                auto first = reinterpret_cast<ULONG_PTR>(wanted) & ~(page - 1);
                auto end = (reinterpret_cast<ULONG_PTR>(wanted) + size + page - 1) & ~(page - 1);
                ::mprotect(reinterpret_cast<void*>(first), end - first, protection);
                return address;
            }
        }
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    void* memory = ::mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Allocations()[memory] = size;
    return memory;
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    auto found = Allocations().find(address);
    if (freeType == MEM_RELEASE) {
        if (size != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (found == Allocations().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        ::munmap(found->first, found->second);
        Allocations().erase(found);
        return TRUE;
    }
    if (freeType == MEM_DECOMMIT) {
        for (const auto& [base, length] : Allocations()) {
            auto* start = static_cast<char*>(base);
            auto* wanted = static_cast<char*>(address);
            SIZE_T span = size == 0 ? length : size;
            if (wanted >= start && wanted + span <= start + length) {
                ::madvise(address, span, MADV_DONTNEED);
                return TRUE;
            }
        }
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

WIN32_EXPORT("KERNEL32.DLL", VirtualAlloc);
WIN32_EXPORT("KERNEL32.DLL", VirtualFree);
