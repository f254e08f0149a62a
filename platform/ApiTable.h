// The file, directory and registry-value functions of the run, bound once at its start in the
// platform's character type: UTF-16 (the W functions) on the NT family, ANSI (the A functions)
// on Windows 95, 98 and ME. Code that handles threat files is written once, as a template over
// the character type, and calls through FileApi<Char>; it never names an A or W function itself.
#pragma once

#include <cstddef>

#include "win32api.h"

template <typename Char>
struct FindDataOf;
template <>
struct FindDataOf<char> {
    using Type = WIN32_FIND_DATAA;
};
template <>
struct FindDataOf<WCHAR> {
    using Type = WIN32_FIND_DATAW;
};

template <typename Char>
struct FileApi {
    using FindData = typename FindDataOf<Char>::Type;

    std::size_t (*StringLength)(const Char* text);
    Char* (*StringAppend)(Char* destination, const Char* source);
    int (*StringCompare)(const Char* a, const Char* b);
    int (*Format)(Char* destination, const Char* format, ...);

    BOOL(WINAPI* SetFileAttributes)(const Char* fileName, DWORD attributes);
    BOOL(WINAPI* DeleteFile)(const Char* fileName);
    HANDLE(WINAPI* FindFirstFile)(const Char* fileName, FindData* findData);
    BOOL(WINAPI* FindNextFile)(HANDLE find, FindData* findData);
    BOOL(WINAPI* FindClose)(HANDLE find);
    HANDLE(WINAPI* CreateFile)(const Char* fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile);
    DWORD(WINAPI* GetTempPath)(DWORD size, Char* buffer);
    BOOL(WINAPI* CopyFile)(const Char* existingFileName, const Char* newFileName, BOOL failIfExists);
    BOOL(WINAPI* IsBadStringPtr)(const Char* text, UINT_PTR maximum);
    BOOL(WINAPI* RemoveDirectory)(const Char* pathName);
    // Bound on the NT family only; Windows 9x deletes at restart through WININIT.INI.
    BOOL(WINAPI* MoveFileEx)(const Char* existingFileName, const Char* newFileName, DWORD flags);
    LONG(WINAPI* RegQueryValueEx)(HKEY key, const Char* valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                  LPDWORD dataSize);
    LONG(WINAPI* RegEnumValue)(HKEY key, DWORD index, Char* valueName, LPDWORD valueNameLength, LPDWORD reserved,
                               LPDWORD type, LPBYTE data, LPDWORD dataSize);
    LONG(WINAPI* RegDeleteValue)(HKEY key, const Char* valueName);
};

// Only the half of the platform's character type is bound; the other stays empty.
struct ApiTableSet {
    FileApi<char> Ansi;
    FileApi<WCHAR> Wide;
};

extern ApiTableSet ApiTable;

// Binds the platform's half of ApiTable; true when every slot the platform needs holds a function.
bool LoadApiTable();

struct ProcedureBinding {
    const char* name;
    void* slot;  // the address of a function-pointer slot
};

// Stores GetProcAddress of each name into its slot (a missing function leaves the slot empty),
// stopping at the first binding without a name or slot. False when the module is not loaded.
bool BindProcedures(const char* moduleName, const ProcedureBinding* bindings);
