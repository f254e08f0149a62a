#include "registry/UserHives.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/ActionLog.h"
#include "app/Log.h"
#include "app/Shortfalls.h"
#include "platform/Platform.h"
#include "platform/Privileges.h"
#include "registry/FixLines.h"
#include "registry/RegistryKeyPath.h"
#include "win32api.h"

namespace {

const char kProfileList[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const char kHiveFileName[] = "\\ntuser.dat";

// The hive file of the profile `sid` into `path` (kRegistryTextBufferSize bytes); empty when the
// profile cannot be read or its path does not expand.
void ProfileHiveFile(const char* sid, char* path) {
    path[0] = '\0';
    char profileKey[kRegistryTextBufferSize];
    if (!JoinRegistryPath(profileKey, kProfileList, sid)) return;
    HKEY profile = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, profileKey, &profile) != ERROR_SUCCESS) return;
    DWORD size = kRegistryTextBufferSize;
    if (RegQueryValueExA(profile, "ProfileImagePath", nullptr, nullptr, reinterpret_cast<LPBYTE>(path), &size) ==
        ERROR_SUCCESS) {
        char stored[kRegistryTextBufferSize + 1] = {};
        std::memcpy(stored, path, size < kRegistryTextBufferSize ? size : kRegistryTextBufferSize);
        std::memset(path, 0, kRegistryTextBufferSize);
        // The stored value's size is the room the expansion gets.
        const DWORD expanded = ExpandEnvironmentStringsA(stored, path, size);
        if (expanded == 0 || expanded > size) {
            path[0] = '\0';
        } else {
            const DWORD attributes = GetFileAttributesA(path);
            const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (folder && std::strlen(path) + sizeof kHiveFileName > kRegistryTextBufferSize) {
                path[0] = '\0';
            } else if (folder) {
                std::strcat(path, kHiveFileName);
            }
        }
    } else {
        path[0] = '\0';
    }
    RegCloseKey(profile);
}

const char kUnloadedUser[] = "could not be loaded; this user's entries were not checked";

// Whether a failed load leaves a user's registry unchecked: not for a hive the system holds
// already (a logged-on user's, fixed where it is mounted under the user's SID), nor for a profile
// without a hive file (one never logged on to, the system's own), which holds no entries.
bool LeavesUserUnchecked(LONG loaded) {
    return loaded != ERROR_SUCCESS && loaded != ERROR_SHARING_VIOLATION && loaded != ERROR_ALREADY_EXISTS &&
           loaded != ERROR_FILE_NOT_FOUND;
}

// The user's hive file, why it was not loaded, and that the run did not cover that user.
void LogUnloadedUser(const char* sid, const char* hiveFile, LONG error, const char* what) {
    const std::string key = std::string("HKEY_USERS\\") + sid;
    LogRegistryAction({ActionKind::RegistryKey, key},
                      "registry: " + key + ": " + hiveFile + " (WARNING: " + what + ")", ActionResult::Failed,
                      static_cast<DWORD>(error));
    NoteUnreachedUser({sid, hiveFile, static_cast<DWORD>(error)});
}

}  // namespace

void LoadUserHives(int load) {
    if (!PlatformFlags.IsNT) return;
    HKEY profiles = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kProfileList, &profiles) != ERROR_SUCCESS) return;
    char sid[kRegistryTextBufferSize];
    char path[kRegistryTextBufferSize];
    for (DWORD index = 0; RegEnumKeyA(profiles, index, sid, sizeof sid) == ERROR_SUCCESS; ++index) {
        ProfileHiveFile(sid, path);
        if (path[0] == '\0') {
            if (load != 0) LogUnloadedUser(sid, "(no profile path)", ERROR_BAD_PATHNAME, kUnloadedUser);
            continue;
        }
        // The privilege is held for each single load or unload only.
        if (SetPrivilege("SeRestorePrivilege", 1) != 1) continue;
        if (load != 0) {
            // A damaged hive stays unloaded and untouched; the user's entries cannot be fixed.
            const LONG loaded = RegLoadKeyA(HKEY_USERS, sid, path);
            if (loaded == ERROR_REGISTRY_CORRUPT || loaded == ERROR_NOT_REGISTRY_FILE) {
                LogUnloadedUser(sid, path, loaded, "could not be fixed");
            } else if (LeavesUserUnchecked(loaded)) {
                LogUnloadedUser(sid, path, loaded, kUnloadedUser);
            }
        } else {
            RegUnLoadKeyA(HKEY_USERS, sid);
        }
        SetPrivilege("SeRestorePrivilege", 0);
    }
    RegCloseKey(profiles);
}
