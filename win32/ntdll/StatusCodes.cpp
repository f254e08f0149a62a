// The Win32 error codes that stand for the native status values.
#include <utility>

#include "kernel32/Exports.h"
#include "win32/errors.h"
#include "win32/ntdll.h"

ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status) {
    static const std::pair<NTSTATUS, ULONG> kCodes[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
        {STATUS_PARTIAL_COPY, ERROR_PARTIAL_COPY},
        {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
        {STATUS_INVALID_INFO_CLASS, ERROR_INVALID_PARAMETER},
        {STATUS_INFO_LENGTH_MISMATCH, ERROR_BAD_LENGTH},
        {STATUS_ACCESS_VIOLATION, ERROR_NOACCESS},
        {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {STATUS_INVALID_CID, ERROR_INVALID_PARAMETER},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& [known, code] : kCodes)
        if (known == status) return code;
    // Statuses of the Win32 facility carry their error code in the low word.
    if ((static_cast<ULONG>(status) & 0xFFFF0000UL) == 0xC0070000UL) return static_cast<ULONG>(status) & 0xFFFF;
    return ERROR_MR_MID_NOT_FOUND;
}

WIN32_EXPORT("NTDLL.DLL", RtlNtStatusToDosError);
