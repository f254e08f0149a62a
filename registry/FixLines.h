// The log lines of the registry repair.
#pragma once

#include <string>

#include "app/ActionLog.h"

// "registry: <listed key path>", or for per-user rows "registry: HKEY_USERS\<location>".
std::string FixLinePrefix(int rootIndex, const char* listedKeyPath, const char* location);

// How a line names the value: the default value when the listed name is "@" (or, for the
// "allvalues" keyword, when the value at hand is the default one); otherwise the listed name, or
// the name of the value at hand for the keyword.
bool NamesDefaultValue(const char* listedValueName, const char* workingValueName);
const char* ShownValueName(const char* listedValueName, const char* workingValueName);

// What a line that begins with `linePrefix` (from FixLinePrefix) is about: the key, or one of its
// values ("" the default value).
ActionObject FixedKey(const std::string& linePrefix);
ActionObject FixedValue(const std::string& linePrefix, const std::string& valueName);
// The name of the value at hand in the report: "" for the default value.
std::string ReportedValueName(const char* listedValueName, const char* workingValueName);

// Writes the line to the log as the action on `entry`; nothing when the run's buffers are gone.
void LogRegistryAction(const ActionObject& entry, const std::string& line, ActionResult result, DWORD error = 0);
// Counts one fixed entry and logs it.
void LogFixedEntry(const ActionObject& entry, const std::string& line);

// Under /DETECT the action stops before its change: logs "<subject> (found)" as the action found on
// `entry` and returns true. Otherwise returns false and the action goes on.
// A place reached again under another name is not found twice.
bool FoundInsteadOfFixed(const ActionObject& entry, const std::string& subject);
// Back to no place found (tests only).
void ForgetFoundRegistryPlaces();
