// The log lines of the registry repair.
#pragma once

#include <string>

// "registry: <listed key path>", or for per-user rows "registry: HKEY_USERS\<location>".
std::string FixLinePrefix(int rootIndex, const char* listedKeyPath, const char* location);

// How a line names the value: the default value when the listed name is "@" (or, for the
// "allvalues" keyword, when the value at hand is the default one); otherwise the listed name, or
// the name of the value at hand for the keyword.
bool NamesDefaultValue(const char* listedValueName, const char* workingValueName);
const char* ShownValueName(const char* listedValueName, const char* workingValueName);

// Counts one fixed entry and writes the line to the log.
void LogFixedEntry(const std::string& line);

// Writes a line naming registry keys or values to the log, control characters shown as "<0A>".
void LogRegistryLine(const std::string& line);
