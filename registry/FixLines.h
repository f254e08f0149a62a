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

// Under /DETECT the action stops before its change: logs "<subject> (found)" as a found entry and
// returns true. Otherwise returns false and the action goes on.
// A place reached again under another name is not found twice.
bool FoundInsteadOfFixed(const std::string& subject);
// Back to no place found (tests only).
void ForgetFoundRegistryPlaces();
