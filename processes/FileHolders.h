// Processes found by their image path rather than by their memory: those that may hold a threat
// file open, and the Windows shell.
#pragma once

#include <cstdint>

#include "definition/ThreatDefinition.h"

// Terminates every running process whose image path contains the name fragment of an active
// record of `table`, ignoring case; a record that caused a termination is marked done at the end
// of the call and never used again. The index of the last record that caused a termination, or
// -1 when none did, `table` is null or no process list could be had.
std::int32_t TerminateFileHolders(FileHolderRow* table);

// Starts the shell (the Windows directory's explorer.exe) when no process whose path contains
// "explorer.exe" runs.
void RestartShell();
