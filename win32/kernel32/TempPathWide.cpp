// GetTempPathW: the temporary directory that GetTempPathA finds, in UTF-16.
#include <algorithm>
#include <string>

#include "hive/TextEncoding.h"
#include "kernel32/Exports.h"
#include "win32/kernel32.h"

DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) {
    std::string ansi(GetTempPathA(0, nullptr), '\0');
    ansi.resize(GetTempPathA(static_cast<DWORD>(ansi.size()), ansi.data()));
    std::u16string path = win32::hive::Cp1252ToUtf16(ansi);
    if (buffer == nullptr || path.size() + 1 > size) return static_cast<DWORD>(path.size() + 1);
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = u'\0';
    return static_cast<DWORD>(path.size());
}

WIN32_EXPORT("KERNEL32.DLL", GetTempPathW);
