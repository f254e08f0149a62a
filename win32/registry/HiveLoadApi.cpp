// RegLoadKeyA and RegUnLoadKeyA: mounting a hive file of the machine, such as a user's
// NTUSER.DAT, below HKEY_USERS and dropping it again. Both need SeRestorePrivilege enabled on
// the NT family, and leave a line in the machine's journal when they succeed.
#include <algorithm>
#include <optional>
#include <string>

#include "kernel32/Exports.h"
#include "machine/Machine.h"
#include "registry/CallerText.h"
#include "registry/KeyPath.h"
#include "registry/Registry.h"
#include "security/PrivilegeNames.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace {

std::string KeyName(HKEY root, const std::string& name) {
    return win32::PredefinedRootName(root).value_or("?") + "\\" + name;
}

// The NT family loads and unloads hives only for a process that has SeRestorePrivilege enabled.
bool MayLoadHives() {
    if (!win32::HasCurrentMachine() || !win32::CurrentMachine().Config().version.IsNT()) return true;
    const std::optional<LUID> restore = win32::PrivilegeValue("SeRestorePrivilege");
    const auto& privileges = win32::CurrentMachine().Config().token.privileges;
    return restore && std::any_of(privileges.begin(), privileges.end(), [&](const win32::TokenPrivilege& held) {
               return held.luid.LowPart == restore->LowPart && held.luid.HighPart == restore->HighPart &&
                      (held.attributes & SE_PRIVILEGE_ENABLED) != 0;
           });
}

}  // namespace

LONG WINAPI RegLoadKeyA(HKEY hKey, LPCSTR lpSubKey, LPCSTR lpFile) {
    if (lpSubKey == nullptr || lpFile == nullptr) return ERROR_INVALID_PARAMETER;
    if (!win32::HasCurrentMachine()) return ERROR_PATH_NOT_FOUND;
    if (!MayLoadHives()) return ERROR_PRIVILEGE_NOT_HELD;
    DWORD error = ERROR_SUCCESS;
    // The hive's file is named by the drive's registry: it is one of the drive's, never a file of
    // the program's own on the host.
    const std::optional<win32::HostPath> file =
        win32::CurrentMachine().Resolve(lpFile, error, win32::Reach::DrivesOnly);
    if (!file) return static_cast<LONG>(error);
    if (!file->exists) return ERROR_FILE_NOT_FOUND;
    const std::string name = win32::AnsiName(lpSubKey);
    const LONG result = win32::TheRegistry().LoadHive(hKey, name, file->path);
    if (result == ERROR_SUCCESS) {
        win32::CurrentMachine().Record({{"event", "RegLoadKey"}, {"key", KeyName(hKey, name)}, {"file", lpFile}});
    }
    return result;
}

LONG WINAPI RegUnLoadKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
    if (!MayLoadHives()) return ERROR_PRIVILEGE_NOT_HELD;
    const std::string name = win32::AnsiName(lpSubKey);
    const LONG result = win32::TheRegistry().UnloadHive(hKey, name);
    if (result == ERROR_SUCCESS && win32::HasCurrentMachine()) {
        win32::CurrentMachine().Record({{"event", "RegUnLoadKey"}, {"key", KeyName(hKey, name)}});
    }
    return result;
}

WIN32_EXPORT("ADVAPI32.DLL", RegLoadKeyA);
WIN32_EXPORT("ADVAPI32.DLL", RegUnLoadKeyA);
