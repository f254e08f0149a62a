#include "registry/FixLines.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "app/Findings.h"
#include "app/Log.h"
#include "app/RemovalState.h"
#include "files/PathForm.h"
#include "registry/ApplyRegistryFix.h"
#include "registry/HiveSaving.h"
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
    NoteFixedEntryHive(entry.Name);
    LogRegistryAction(entry, line, ActionResult::Done);
}

namespace {

constexpr char kMachineSystem[] = "REGISTRY: HKEY_LOCAL_MACHINE\\SYSTEM\\";
constexpr char kCurrentControlSet[] = "CURRENTCONTROLSET\\";

std::set<std::string> FoundPlaces;

// The control set that CurrentControlSet stands for, as SYSTEM\Select names it: "CONTROLSET001\".
std::string CurrentControlSetName() {
    HKEY select = nullptr;
    DWORD current = 0;
    DWORD size = sizeof current;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Select", 0, KEY_READ, &select) != ERROR_SUCCESS) return {};
    const LONG read = RegQueryValueExA(select, "Current", nullptr, nullptr, reinterpret_cast<LPBYTE>(&current), &size);
    RegCloseKey(select);
    if (read != ERROR_SUCCESS || current == 0 || current > 999) return {};
    char name[32];
    std::snprintf(name, sizeof name, "CONTROLSET%03u\\", static_cast<unsigned>(current));
    return name;
}

// One name for one place: letters in upper case, the machine's CurrentControlSet as the control
// set it stands for.
std::string PlaceOf(const std::string& subject) {
    std::string place = subject;
    for (char& c : place) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const size_t at = std::strlen(kMachineSystem);
    if (place.starts_with(kMachineSystem) && place.compare(at, std::strlen(kCurrentControlSet), kCurrentControlSet) == 0) {
        const std::string controlSet = CurrentControlSetName();
        if (!controlSet.empty()) place.replace(at, std::strlen(kCurrentControlSet), controlSet);
    }
    return place;
}

}  // namespace

bool FoundInsteadOfFixed(const ActionObject& entry, const std::string& subject) {
    if (!DetectOnly) return false;
    // The passes reach some places twice (a user's hive as loaded and through the profile list,
    // a control set under its own name and as CurrentControlSet); a removal run finds the value
    // gone the second time, so it is found once.
    if (FoundPlaces.insert(PlaceOf(subject)).second)
        RecordFound(FoundKind::RegistryEntry, 1, entry, "%s (found)", WithControlCharactersShown(subject).c_str());
    return true;
}

void ForgetFoundRegistryPlaces() { FoundPlaces.clear(); }
