// The registry of the process: the hives of the machine image mounted at their keys, and the
// open key handles. The Reg* functions of win32/registry.h work on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hive/Hive.h"
#include "registry/KeyAccess.h"
#include "registry/KeyHandles.h"
#include "registry/KeyNamespace.h"
#include "registry/RegistryStatus.h"
#include "win32/types.h"

namespace win32 {

// Names are UTF-8. The operations return Win32 error codes: ERROR_INVALID_HANDLE for an unknown
// handle, ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_KEY_DELETED when the key of
// an open handle has gone, ERROR_ACCESS_DENIED when the handle lacks the right or the key's
// access list refuses it, and the codes of Win32ErrorOf for damaged hives. Writes change the
// hives in memory; a changed hive reaches its file, atomically, when it is unloaded or when
// CommitChanges runs. Safe to call from several threads.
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

    // `subKey` empty opens a new handle to `parent`'s key. `access` may hold generic rights and
    // MAXIMUM_ALLOWED; the key's access list must grant what is asked.
    LONG OpenKey(HKEY parent, std::string_view subKey, REGSAM access, HKEY* result);
    // Opens the key, creating it and the keys on its way when they are missing; `created` tells
    // which happened.
    LONG CreateKey(HKEY parent, std::string_view subKey, REGSAM access, HKEY* result, bool& created);
    // Refused with ERROR_ACCESS_DENIED, as the NT family refuses it, for a key that has subkeys
    // (unless `withSubkeys`: the 9x family deletes the whole tree), for a hive's root or a key
    // above the hives, and for a key whose access list does not grant DELETE.
    LONG DeleteKey(HKEY parent, std::string_view subKey, bool withSubkeys);
    LONG CloseKey(HKEY key);
    // `valueName` empty is the default value. Strings come as stored (UTF-16LE).
    LONG QueryValue(HKEY key, std::string_view valueName, hive::ValueData& value);
    // ERROR_NO_MORE_ITEMS past the last one.
    LONG EnumKey(HKEY key, DWORD index, std::string& name, std::uint64_t& lastWrite);
    LONG EnumValue(HKEY key, DWORD index, std::string& name, hive::ValueData& value);
    LONG SetValue(HKEY key, std::string_view valueName, DWORD type, std::span<const BYTE> bytes);
    LONG DeleteValue(HKEY key, std::string_view valueName);

    // ERROR_SUCCESS when `key` is an open handle with the `needed` rights.
    LONG CheckKeyRights(HKEY key, REGSAM needed) const;
    // Replaces what the key's access list grants this process; the handle needs WRITE_DAC.
    // `keyPath` receives the key's canonical path.
    LONG SetKeyAccess(HKEY key, REGSAM granted, std::string& keyPath);
    // An access list that the machine gives a key from the start, by the key's path below
    // HKEY_LOCAL_MACHINE or HKEY_USERS, control sets named by number. The key need not be
    // mounted yet (a profile's hive loaded later).
    RegistryStatus DeclareKeyAccess(std::string_view keyPath, REGSAM granted);
    // Makes every write to the values of the key (set or delete) fail with `error`; the same
    // kind of path as DeclareKeyAccess.
    RegistryStatus DeclareWriteFault(std::string_view keyPath, LONG error);

    // RegLoadKey: mounts `hiveFile` as the key `name` directly below `root` (HKEY_USERS or
    // HKEY_LOCAL_MACHINE). ERROR_SHARING_VIOLATION when that file is mounted already (as the
    // hive of a logged-on user is), ERROR_ALREADY_EXISTS when the name is taken.
    LONG LoadHive(HKEY root, std::string_view name, const std::filesystem::path& hiveFile);
    // RegUnLoadKey: writes the hive back if it changed and drops it. ERROR_ACCESS_DENIED for a
    // hive the system keeps mounted or one with keys still open, ERROR_INVALID_PARAMETER for a
    // key that is no hive's root, ERROR_REGISTRY_IO_FAILED when the hive cannot be written (it
    // stays mounted and its file as it was).
    LONG UnloadHive(HKEY root, std::string_view name);
    // Whether the file with this identity (st_dev, st_ino) is a loaded hive's: the system holds
    // those open and shares them with no one.
    bool HoldsHiveFile(dev_t device, ino_t inode) const;
    // Writes back every changed hive. The messages name the hives that could not be written.
    std::vector<std::string> CommitChanges();
    // The hives mounted or loaded since the last Reset that were left to their transaction logs:
    // each "FILE (KEY): why", in the order they were mounted. The run's writes to them failed.
    std::vector<std::string> HivesLeftToTheirLogs() const;

    // RegFlushKey: writes back the changed hive that holds the key of an open handle (for a key
    // above the hives, every changed hive below it). ERROR_REGISTRY_IO_FAILED when one could not
    // be written; it stays changed, so CommitChanges names it again.
    LONG FlushKey(HKEY key);

    // For the layer itself (reading a machine's version or its profile list): by absolute key
    // path, nothing when the key or value is missing. Throw hive::HiveError for a damaged hive.
    std::optional<hive::ValueData> ReadValue(std::string_view keyPath, std::string_view valueName) const;
    std::optional<std::vector<std::string>> SubkeyNames(std::string_view keyPath) const;
    // Writes a value of an existing key, by absolute key path.
    LONG WriteValue(std::string_view keyPath, std::string_view valueName, const hive::ValueData& value);

private:
    // The key behind an open handle, checked for the `needed` rights.
    LONG KeyOfHandle(HKEY key, REGSAM needed, ResolvedKey& resolved) const;
    // The path of `subKey` below the key of an open handle, aliases of the handle's key applied;
    // `parentLength` receives the length of the handle's part.
    LONG PathBelow(HKEY parent, std::string_view subKey, KeyPath& path, std::size_t* parentLength = nullptr) const;
    // The rights a handle to `key` gets for `access`, or ERROR_ACCESS_DENIED.
    LONG RightsFor(const ResolvedKey& key, REGSAM access, REGSAM& rights) const;
    // A path that DeclareKeyAccess and DeclareWriteFault take; the message says what is wrong.
    static std::optional<KeyPath> DeclaredPath(std::string_view keyPath, RegistryStatus& status);
    // The key `name` directly below a root that takes hives; nothing for anything else.
    std::optional<KeyPath> HivePlace(HKEY root, std::string_view name) const;

    mutable std::mutex mutex_;
    KeyNamespace keys_;
    KeyHandleTable handles_;
    KeyAccessTable access_;
};

// The one registry of the process.
Registry& TheRegistry();

}  // namespace win32
