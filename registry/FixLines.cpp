#include "registry/FixLines.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "app/Findings.h"
#include "app/RemovalState.h"
#include "app/ReportLines.h"
#include "registry/ApplyRegistryFix.h"
#include "registry/RegistryKeyPath.h"

std::string FixLinePrefix(int rootIndex, const char* listedKeyPath, const char* location) {
    if (IsPerUserRoot(rootIndex)) return std::string("registry: HKEY_USERS\\") + location;
    return std::string("registry: ") + listedKeyPath;
}

bool NamesDefaultValue(const char* listedValueName, const char* workingValueName) {
    if (std::strcmp(listedValueName, "@") == 0) return true;
    return IsAllValuesKeyword(listedValueName) && workingValueName[0] == '\0';
}

const char* ShownValueName(const char* listedValueName, const char* workingValueName) {
    return IsAllValuesKeyword(listedValueName) ? workingValueName : listedValueName;
}

void LogFixedEntry(const std::string& line) {
    ++RemovalCounters.FixedRegistryEntries;
    LogOnly(line.c_str());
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

bool FoundInsteadOfFixed(const std::string& subject) {
    if (!DetectOnly) return false;
    // The passes reach some places twice (a user's hive as loaded and through the profile list,
    // a control set under its own name and as CurrentControlSet); a removal run finds the value
    // gone the second time, so it is found once.
    if (FoundPlaces.insert(PlaceOf(subject)).second)
        RecordFound(FoundKind::RegistryEntry, 1, "%s (found)", subject.c_str());
    return true;
}

void ForgetFoundRegistryPlaces() { FoundPlaces.clear(); }
