// Reading another process's memory and walking its regions. A read copies whole or fails as
// Windows fails it: STATUS_ACCESS_VIOLATION (ERROR_NOACCESS) when its first byte cannot be read,
// STATUS_PARTIAL_COPY (ERROR_PARTIAL_COPY) when a later one cannot, with the count of the bytes
// that could.
#include <cstring>

#include "kernel32/Exports.h"
#include "processes/MachineProcesses.h"
#include "processes/ProcessMemory.h"
#include "win32/errors.h"
#include "win32/kernel32.h"
#include "win32/ntdll.h"

using namespace win32;

namespace {

NTSTATUS StatusOf(DWORD error) { return error == ERROR_ACCESS_DENIED ? STATUS_ACCESS_DENIED : STATUS_INVALID_HANDLE; }

NTSTATUS ReadMachineMemory(HANDLE process, ULONG_PTR address, PVOID buffer, SIZE_T size, SIZE_T& done) {
    done = 0;
    DWORD error = 0;
    ProcessConfig* source = ProcessOfHandle(process, PROCESS_VM_READ, error);
    if (source == nullptr) return StatusOf(error);
    if (size == 0) return STATUS_SUCCESS;
    if (buffer == nullptr) return STATUS_ACCESS_VIOLATION;
    if (source->terminated) return STATUS_PARTIAL_COPY;
    if (address >= kUserSpaceEnd) return STATUS_ACCESS_VIOLATION;
    const AddressSpace& space = AddressSpaceOf(*source);
    SIZE_T readable = space.Readable(address, size);
    if (readable == 0) return STATUS_ACCESS_VIOLATION;
    space.Copy(address, readable, static_cast<BYTE*>(buffer));
    done = readable;
    return readable == size ? STATUS_SUCCESS : STATUS_PARTIAL_COPY;
}

}  // namespace

NTSTATUS NTAPI NtReadVirtualMemory(HANDLE process, PVOID address, PVOID buffer, SIZE_T size, PSIZE_T bytesRead) {
    SIZE_T done = 0;
    NTSTATUS status = ReadMachineMemory(process, reinterpret_cast<ULONG_PTR>(address), buffer, size, done);
    if (bytesRead != nullptr) *bytesRead = done;
    return status;
}

BOOL WINAPI ReadProcessMemory(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T size, SIZE_T* bytesRead) {
    SIZE_T done = 0;
    NTSTATUS status = ReadMachineMemory(process, reinterpret_cast<ULONG_PTR>(address), buffer, size, done);
    if (bytesRead != nullptr) *bytesRead = done;
    if (NT_SUCCESS(status) && status != STATUS_PARTIAL_COPY) return TRUE;
    SetLastError(RtlNtStatusToDosError(status));
    return FALSE;
}

// Free gaps are reported up to the end of the user space; an address at or above it fails, so a
// walk from 0 ends there.
SIZE_T WINAPI VirtualQueryEx(HANDLE process, LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length) {
    DWORD error = 0;
    ProcessConfig* target = ProcessOfHandle(process, PROCESS_QUERY_INFORMATION, error);
    if (target == nullptr) {
        SetLastError(error);
        return 0;
    }
    if (length < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_BAD_LENGTH);
        return 0;
    }
    auto at = reinterpret_cast<ULONG_PTR>(address);
    if (buffer == nullptr || at >= kUserSpaceEnd) {
        SetLastError(buffer == nullptr ? ERROR_NOACCESS : ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (target->terminated) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    *buffer = AddressSpaceOf(*target).Query(at);
    return sizeof(MEMORY_BASIC_INFORMATION);
}

WIN32_EXPORT("NTDLL.DLL", NtReadVirtualMemory);
WIN32_EXPORT("KERNEL32.DLL", ReadProcessMemory);
WIN32_EXPORT("KERNEL32.DLL", VirtualQueryEx);
