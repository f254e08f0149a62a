#include "registry/FixLines.h"

#include <cstring>

#include "app/Log.h"
#include "app/RemovalState.h"
#include "files/PathForm.h"
#include "registry/ApplyRegistryFix.h"
#include "registry/RegistryKeyPath.h"

namespace {
constexpr char kLineStart[] = "registry: ";

// The report names every key from its root key's full name, whichever form the definition lists.
std::string FullKeyPath(const std::string& keyPath) {
    static const char* const kShortRoots[][2] = {{"HKLM\\", "HKEY_LOCAL_MACHINE\\"},
                                                 {"HKCU\\", "HKEY_CURRENT_USER\\"},
                                                 {"HKCR\\", "HKEY_CLASSES_ROOT\\"},
                                                 {"HKU\\", "HKEY_USERS\\"}};
    for (const auto& [shortRoot, fullRoot] : kShortRoots)
        if (keyPath.starts_with(shortRoot)) return fullRoot + keyPath.substr(std::strlen(shortRoot));
    return keyPath;
}
}  // namespace

std::string FixLinePrefix(int rootIndex, const char* listedKeyPath, const char* location) {
    if (IsPerUserRoot(rootIndex)) return std::string(kLineStart) + "HKEY_USERS\\" + location;
    return std::string(kLineStart) + listedKeyPath;
}

ActionObject FixedKey(const std::string& linePrefix) {
    return ActionObject{ActionKind::RegistryKey, FullKeyPath(linePrefix.substr(sizeof kLineStart - 1))};
}

ActionObject FixedValue(const std::string& linePrefix, const std::string& valueName) {
    return ActionObject{ActionKind::RegistryValue, FullKeyPath(linePrefix.substr(sizeof kLineStart - 1)), valueName};
}

std::string ReportedValueName(const char* listedValueName, const char* workingValueName) {
    return NamesDefaultValue(listedValueName, workingValueName) ? "" : ShownValueName(listedValueName, workingValueName);
}

bool NamesDefaultValue(const char* listedValueName, const char* workingValueName) {
    if (std::strcmp(listedValueName, "@") == 0) return true;
    return IsAllValuesKeyword(listedValueName) && workingValueName[0] == '\0';
}

const char* ShownValueName(const char* listedValueName, const char* workingValueName) {
    return IsAllValuesKeyword(listedValueName) ? workingValueName : listedValueName;
}

void LogRegistryAction(const ActionObject& entry, const std::string& line, ActionResult result, DWORD error) {
    if (!RunBuffersAllocated()) return;
    // Key and value names come from hives the threat may have written: a line feed in one must not
    // split its log line.
    FormatMessageLine("%s", WithControlCharactersShown(line).c_str());
    LogAction(entry, result, error);
}

void LogFixedEntry(const ActionObject& entry, const std::string& line) {
    ++RemovalCounters.FixedRegistryEntries;
    LogRegistryAction(entry, line, ActionResult::Done);
}
