#include "registry/ApplyRegistryFix.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "registry/RegistryKeyPath.h"

namespace {

const char kProfileList[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

struct FixRequest {
    RootKeyMatch match;
    const char* keyPath;
    const char* valueName;
    RegistryFixAction action;
    ULONG_PTR data;
};

// The names of the key's values when it is opened; a name too long for the working buffer is
// left out.
std::vector<std::string> ValueNamesOf(HKEY key) {
    std::vector<std::string> names;
    char name[kRegistryTextBufferSize];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        const LONG result = RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA) continue;
        if (result != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

// One place: the key itself for an empty value name, otherwise the opened key and its value.
void FixAt(const FixRequest& request, HKEY root, const char* location, bool expandAllValues) {
    char working[kRegistryTextBufferSize];
    if (!CopyRegistryText(working, request.valueName)) return;
    const int index = request.match.index;
    if (working[0] == '\0') {
        request.action(index, root, working, request.keyPath, request.valueName, location, request.data);
        return;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, location, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    if (std::strcmp(working, "@") == 0) working[0] = '\0';
    if (expandAllValues && IsAllValuesKeyword(working)) {
        for (const std::string& name : ValueNamesOf(key)) {
            std::memcpy(working, name.c_str(), name.size() + 1);
            request.action(index, key, working, request.keyPath, request.valueName, location, request.data);
        }
    } else {
        request.action(index, key, working, request.keyPath, request.valueName, location, request.data);
    }
    RegCloseKey(key);
}

// Every key directly below `parent` stands for a user: the location is its name, a backslash and
// the sub-path, under HKEY_USERS.
void FixForEachUserKey(const FixRequest& request, HKEY parent, bool expandAllValues) {
    char user[kRegistryTextBufferSize];
    char location[kRegistryTextBufferSize];
    for (DWORD index = 0; RegEnumKeyA(parent, index, user, sizeof user) == ERROR_SUCCESS; ++index) {
        if (!JoinRegistryPath(location, user, request.match.subPath)) continue;
        FixAt(request, HKEY_USERS, location, expandAllValues);
    }
}

}  // namespace

bool IsAllValuesKeyword(const char* valueName) { return EqualIgnoringAsciiCase(valueName, "allvalues"); }

int ApplyRegistryFix(const char* keyPath, const char* valueName, RegistryFixAction action, ULONG_PTR data) {
    FixRequest request{{}, keyPath, valueName, action, data};
    if (!FindRootKeyPrefix(keyPath, request.match)) return 0;
    if (std::strlen(request.match.subPath) >= kRegistryTextBufferSize) return 0;
    if (std::strlen(valueName) >= kRegistryTextBufferSize) return 0;

    if (!IsPerUserRoot(request.match.index)) {
        FixAt(request, request.match.root, request.match.subPath, true);
        return 0;
    }
    FixForEachUserKey(request, HKEY_USERS, true);
    if (PlatformFlags.IsNT) {
        // The users whose hives LoadUserHives mounted under their SIDs.
        HKEY profiles = nullptr;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kProfileList, &profiles) == ERROR_SUCCESS) {
            FixForEachUserKey(request, profiles, false);
            RegCloseKey(profiles);
        }
    }
    return 0;
}
