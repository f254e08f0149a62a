// The registry of the process: the hives of the machine image mounted at their keys, and the
// open key handles. The Reg* functions of win32/registry.h work on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hive/Hive.h"
#include "registry/KeyHandles.h"
#include "registry/KeyNamespace.h"
#include "registry/RegistryStatus.h"
#include "win32/types.h"

namespace win32 {

// Names are UTF-8. The operations return Win32 error codes: ERROR_INVALID_HANDLE for an unknown
// handle, ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_KEY_DELETED when the key of
// an open handle has gone, ERROR_ACCESS_DENIED when the handle lacks the right, and the codes
// of Win32ErrorOf for damaged hives. Safe to call from several threads.
class Registry {
public:
    // Mounts a hive file at a key path such as "HKEY_LOCAL_MACHINE\SYSTEM", "HKEY_USERS\.DEFAULT"
    // or a whole root ("HKEY_LOCAL_MACHINE", as a 9x-family SYSTEM.DAT). The message of a
    // failure names the file and what is wrong with it.
    RegistryStatus Mount(std::string keyPath, std::filesystem::path hiveFile);
    // HKEY_CURRENT_USER -> HKEY_USERS\<SID>, HKEY_CLASSES_ROOT -> HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
    RegistryStatus Alias(std::string keyPath, std::string target);
    RegistryStatus Unmount(std::string keyPath);
    // Drops every hive, alias and handle.
    void Reset();

    // `subKey` empty opens a new handle to `parent`'s key. `access` may hold generic rights.
    LONG OpenKey(HKEY parent, std::string_view subKey, REGSAM access, HKEY* result);
    LONG CloseKey(HKEY key);
    // `valueName` empty is the default value. Strings come as stored (UTF-16LE).
    LONG QueryValue(HKEY key, std::string_view valueName, hive::ValueData& value);
    // ERROR_NO_MORE_ITEMS past the last one.
    LONG EnumKey(HKEY key, DWORD index, std::string& name, std::uint64_t& lastWrite);
    LONG EnumValue(HKEY key, DWORD index, std::string& name, hive::ValueData& value);

    // For the layer itself (reading a machine's version or its profile list): by absolute key
    // path, nothing when the key or value is missing. Throw hive::HiveError for a damaged hive.
    std::optional<hive::ValueData> ReadValue(std::string_view keyPath, std::string_view valueName) const;
    std::optional<std::vector<std::string>> SubkeyNames(std::string_view keyPath) const;

private:
    // The key behind an open handle, checked for the `needed` rights.
    LONG KeyOfHandle(HKEY key, REGSAM needed, ResolvedKey& resolved) const;

    mutable std::mutex mutex_;
    KeyNamespace keys_;
    KeyHandleTable handles_;
};

// The one registry of the process.
Registry& TheRegistry();

}  // namespace win32
