// Copying a file of the image with its attributes, through the layer's own file functions so
// that the sharing and attribute rules of opening apply to both files.
#include <vector>

#include "kernel32/Exports.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace {

HANDLE OpenFile(LPCSTR name, DWORD access, DWORD share, DWORD disposition, DWORD attributes) {
    return CreateFileA(name, access, share, nullptr, disposition, attributes, nullptr);
}

HANDLE OpenFile(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD attributes) {
    return CreateFileW(name, access, share, nullptr, disposition, attributes, nullptr);
}

DWORD AttributesOf(LPCSTR name) { return GetFileAttributesA(name); }
DWORD AttributesOf(LPCWSTR name) { return GetFileAttributesW(name); }
BOOL SetAttributes(LPCSTR name, DWORD attributes) { return SetFileAttributesA(name, attributes); }
BOOL SetAttributes(LPCWSTR name, DWORD attributes) { return SetFileAttributesW(name, attributes); }
BOOL Delete(LPCSTR name) { return DeleteFileA(name); }
BOOL Delete(LPCWSTR name) { return DeleteFileW(name); }

template <typename Char>
BOOL CopyWithAttributes(const Char* existing, const Char* created, BOOL failIfExists) {
    DWORD attributes = existing != nullptr ? AttributesOf(existing) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (existing == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE source = OpenFile(existing, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (source == INVALID_HANDLE_VALUE) return FALSE;
    DWORD kept = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    HANDLE target = OpenFile(created, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                             (kept & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_ARCHIVE);
    if (target == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        CloseHandle(source);
        SetLastError(error == ERROR_FILE_EXISTS && failIfExists ? ERROR_FILE_EXISTS : error);
        return FALSE;
    }
    std::vector<char> buffer(64 * 1024);
    BOOL copied = TRUE;
    for (;;) {
        DWORD got = 0;
        DWORD written = 0;
        if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            copied = FALSE;
            break;
        }
        if (got == 0) break;
        if (!WriteFile(target, buffer.data(), got, &written, nullptr)) {
            copied = FALSE;
            break;
        }
    }
    DWORD error = GetLastError();
    CloseHandle(source);
    CloseHandle(target);
    if (!copied) {
        Delete(created);
        SetLastError(error);
        return FALSE;
    }
    SetAttributes(created, kept | FILE_ATTRIBUTE_ARCHIVE);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

BOOL WINAPI CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
    return CopyWithAttributes(existingFileName, newFileName, failIfExists);
}

BOOL WINAPI CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    return CopyWithAttributes(existingFileName, newFileName, failIfExists);
}

WIN32_EXPORT("KERNEL32.DLL", CopyFileA);
WIN32_EXPORT("KERNEL32.DLL", CopyFileW);
