#include "registry/FixLines.h"

#include <cstring>

#include "app/RemovalState.h"
#include "app/ReportLines.h"
#include "files/PathForm.h"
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
    LogRegistryLine(line);
}

// Key and value names come from hives the threat may have written: a line feed in one must not
// split its log line.
void LogRegistryLine(const std::string& line) { LogOnly(WithControlCharactersShown(line).c_str()); }
