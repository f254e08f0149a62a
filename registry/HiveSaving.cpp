#include "registry/HiveSaving.h"

#include <map>

#include "app/RemovalState.h"
#include "app/Shortfalls.h"
#include "platform/DynamicFunctions.h"
#include "registry/FixLines.h"
#include "registry/RegistryKeyPath.h"

namespace {

// Fixed entries by the key that names their hive: a root and its first key
// ("HKEY_LOCAL_MACHINE\SOFTWARE", "HKEY_USERS\S-1-5-21-...").
std::map<std::string, int> fixedEntriesByHive;

std::string HiveKeyOf(const std::string& keyPath) {
    const size_t root = keyPath.find('\\');
    if (root == std::string::npos) return keyPath;
    return keyPath.substr(0, keyPath.find('\\', root + 1));
}

HKEY RootNamed(const std::string& name) {
    static const struct {
        const char* name;
        HKEY key;
    } kRoots[] = {{"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                  {"HKEY_USERS", HKEY_USERS},
                  {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                  {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}};
    for (const auto& root : kRoots)
        if (EqualIgnoringAsciiCase(name.c_str(), root.name)) return root.key;
    return nullptr;
}

LONG FlushHive(const std::string& hiveKey) {
    const size_t split = hiveKey.find('\\');
    const HKEY root = RootNamed(hiveKey.substr(0, split));
    if (root == nullptr) return ERROR_INVALID_PARAMETER;
    HKEY key = nullptr;
    const std::string below = split == std::string::npos ? std::string() : hiveKey.substr(split + 1);
    LONG result = RegOpenKeyExA(root, below.c_str(), 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS) return result;
    result = DynamicFunctionSlots.RegFlushKey(key);
    RegCloseKey(key);
    return result;
}

}  // namespace

void NoteFixedEntryHive(const std::string& keyPath) { ++fixedEntriesByHive[HiveKeyOf(keyPath)]; }

void SaveFixedEntries() {
    for (const auto& [hiveKey, entries] : fixedEntriesByHive) {
        const LONG result = FlushHive(hiveKey);
        if (result == ERROR_SUCCESS || result == ERROR_CALL_NOT_IMPLEMENTED) continue;
        RemovalCounters.FixedRegistryEntries -= entries;
        NoteUnsavedHive({hiveKey, entries, static_cast<DWORD>(result)});
        LogRegistryAction({ActionKind::RegistryKey, hiveKey},
                          "registry: " + hiveKey + " (WARNING: the changes of " + std::to_string(entries) +
                              " entries could not be saved)",
                          ActionResult::Failed, static_cast<DWORD>(result));
    }
    fixedEntriesByHive.clear();
}

void ForgetFixedEntryHives() { fixedEntriesByHive.clear(); }
