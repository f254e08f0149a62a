// The advapi32 registry functions over the registry of the process. They convert between the
// caller's text (Windows-1252 for the ANSI functions, UTF-16 for the wide ones) and the UTF-8
// names of the registry, and apply the buffer rules of each function.
#include "kernel32/Exports.h"
#include <string>
#include <string_view>
#include <type_traits>

#include "hive/TextEncoding.h"
#include "registry/AnsiValues.h"
#include "registry/CallerBuffers.h"
#include "registry/CallerText.h"
#include "registry/Registry.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace {

using win32::AnsiName;
using win32::WideName;

LONG OpenKey(HKEY hKey, LPCSTR lpSubKey, REGSAM access, PHKEY phkResult) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    return win32::TheRegistry().OpenKey(hKey, AnsiName(lpSubKey), access, phkResult);
}

LONG EnumKey(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD capacity, DWORD& length, PFILETIME lpftLastWriteTime) {
    std::string name;
    std::uint64_t lastWrite = 0;
    const LONG result = win32::TheRegistry().EnumKey(hKey, dwIndex, name, lastWrite);
    if (result != ERROR_SUCCESS) return result;
    const LONG copied = win32::CopyNameOut(win32::hive::Utf8ToCp1252(name), lpName, capacity, length);
    if (copied != ERROR_SUCCESS) return copied;
    if (lpftLastWriteTime != nullptr) {
        lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(lastWrite);
        lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(lastWrite >> 32);
    }
    return ERROR_SUCCESS;
}

// The ANSI function hands out names and string data in Windows-1252, the wide one as stored.
template <typename Char>
LONG EnumValue(HKEY hKey, DWORD dwIndex, Char* lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
               LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    constexpr bool kAnsi = std::is_same_v<Char, char>;
    if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
    if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
    std::string name;
    win32::hive::ValueData value;
    const LONG result = win32::TheRegistry().EnumValue(hKey, dwIndex, name, value);
    if (result != ERROR_SUCCESS) return result;
    LONG copied = ERROR_SUCCESS;
    if constexpr (kAnsi) {
        copied = win32::CopyNameOut(win32::hive::Utf8ToCp1252(name), lpValueName, *lpcchValueName, *lpcchValueName);
    } else {
        copied = win32::CopyNameOut(win32::hive::Utf8ToUtf16(name), lpValueName, *lpcchValueName, *lpcchValueName);
    }
    if (copied != ERROR_SUCCESS) return copied;
    if constexpr (kAnsi) return win32::CopyValueOut(value.type, win32::AnsiValueBytes(value), lpType, lpData, lpcbData, true);
    return win32::CopyValueOut(value.type, value.bytes, lpType, lpData, lpcbData, false);
}

}  // namespace

LONG WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return OpenKey(hKey, lpSubKey, MAXIMUM_ALLOWED, phkResult);
}

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return OpenKey(hKey, lpSubKey, samDesired, phkResult);
}

LONG WINAPI RegCloseKey(HKEY hKey) { return win32::TheRegistry().CloseKey(hKey); }

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) return ERROR_INVALID_PARAMETER;
    win32::hive::ValueData value;
    const LONG result = win32::TheRegistry().QueryValue(hKey, AnsiName(lpValueName), value);
    if (result != ERROR_SUCCESS) return result;
    return win32::CopyValueOut(value.type, win32::AnsiValueBytes(value), lpType, lpData, lpcbData, true);
}

LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) return ERROR_INVALID_PARAMETER;
    win32::hive::ValueData value;
    const LONG result = win32::TheRegistry().QueryValue(hKey, WideName(lpValueName), value);
    if (result != ERROR_SUCCESS) return result;
    return win32::CopyValueOut(value.type, value.bytes, lpType, lpData, lpcbData, false);
}

LONG WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
    if (lpName == nullptr) return ERROR_INVALID_PARAMETER;
    DWORD length = 0;
    return EnumKey(hKey, dwIndex, lpName, cchName, length, nullptr);
}

LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (lpName == nullptr || lpcchName == nullptr || lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
    if (lpClass != nullptr && lpcchClass == nullptr) return ERROR_INVALID_PARAMETER;
    const LONG result = EnumKey(hKey, dwIndex, lpName, *lpcchName, *lpcchName, lpftLastWriteTime);
    if (result != ERROR_SUCCESS) return result;
    // hivex does not read class names: every key reports an empty class.
    if (lpClass != nullptr) {
        if (*lpcchClass < 1) return ERROR_MORE_DATA;
        lpClass[0] = '\0';
    }
    if (lpcchClass != nullptr) *lpcchClass = 0;
    return ERROR_SUCCESS;
}

LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
}

LONG WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
}

WIN32_EXPORT("ADVAPI32.DLL", RegOpenKeyA);
WIN32_EXPORT("ADVAPI32.DLL", RegOpenKeyExA);
WIN32_EXPORT("ADVAPI32.DLL", RegCloseKey);
WIN32_EXPORT("ADVAPI32.DLL", RegQueryValueExA);
WIN32_EXPORT("ADVAPI32.DLL", RegQueryValueExW);
WIN32_EXPORT("ADVAPI32.DLL", RegEnumKeyA);
WIN32_EXPORT("ADVAPI32.DLL", RegEnumKeyExA);
WIN32_EXPORT("ADVAPI32.DLL", RegEnumValueA);
WIN32_EXPORT("ADVAPI32.DLL", RegEnumValueW);
