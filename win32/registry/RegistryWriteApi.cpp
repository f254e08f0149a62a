// The advapi32 functions that change keys and values.
#include <span>
#include <string>
#include <vector>

#include "hive/TextEncoding.h"
#include "kernel32/Exports.h"
#include "machine/Machine.h"
#include "registry/AnsiValues.h"
#include "registry/CallerText.h"
#include "registry/Registry.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace {

// Windows 95, 98 and ME delete a key with everything below it; the NT family refuses a key that
// still has subkeys.
bool DeletesWholeTrees() { return win32::HasCurrentMachine() && !win32::CurrentMachine().Config().version.IsNT(); }

}  // namespace

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
    if (Reserved != 0 || (lpData == nullptr && cbData != 0)) return ERROR_INVALID_PARAMETER;
    std::span<const BYTE> given(lpData, lpData == nullptr ? 0 : cbData);
    if (!win32::IsStringType(dwType)) return win32::TheRegistry().SetValue(hKey, win32::AnsiName(lpValueName), dwType, given);
    // String data is stored as UTF-16, character for byte, terminators included as given.
    const std::vector<std::uint8_t> stored = win32::hive::Utf16ToLittleEndian(
        win32::hive::Cp1252ToUtf16(std::string_view(reinterpret_cast<const char*>(given.data()), given.size())));
    return win32::TheRegistry().SetValue(hKey, win32::AnsiName(lpValueName), dwType, stored);
}

LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
    if (Reserved != 0 || (lpData == nullptr && cbData != 0)) return ERROR_INVALID_PARAMETER;
    return win32::TheRegistry().SetValue(hKey, win32::WideName(lpValueName), dwType,
                                         std::span<const BYTE>(lpData, lpData == nullptr ? 0 : cbData));
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR, DWORD dwOptions, REGSAM samDesired,
                            const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (lpSubKey == nullptr || phkResult == nullptr || Reserved != 0) return ERROR_INVALID_PARAMETER;
    // Volatile keys and links are not kept by machine images.
    if ((dwOptions & ~REG_OPTION_BACKUP_RESTORE) != 0) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    bool created = false;
    const LONG result =
        win32::TheRegistry().CreateKey(hKey, win32::AnsiName(lpSubKey), samDesired, phkResult, created);
    if (result == ERROR_SUCCESS && lpdwDisposition != nullptr) {
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return result;
}

LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
    return win32::TheRegistry().DeleteKey(hKey, win32::AnsiName(lpSubKey), DeletesWholeTrees());
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    return win32::TheRegistry().DeleteValue(hKey, win32::AnsiName(lpValueName));
}

LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return win32::TheRegistry().DeleteValue(hKey, win32::WideName(lpValueName));
}

WIN32_EXPORT("ADVAPI32.DLL", RegSetValueExA);
WIN32_EXPORT("ADVAPI32.DLL", RegSetValueExW);
WIN32_EXPORT("ADVAPI32.DLL", RegCreateKeyExA);
WIN32_EXPORT("ADVAPI32.DLL", RegDeleteKeyA);
WIN32_EXPORT("ADVAPI32.DLL", RegDeleteValueA);
WIN32_EXPORT("ADVAPI32.DLL", RegDeleteValueW);
