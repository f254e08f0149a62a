// After the run: the registry hives it left unwritten because Windows has changes of them in their
// transaction logs that are not in their files yet.
#pragma once

#include <string>

// Names each such hive on standard error with what to do: start that Windows once, so that it
// replays the log, then run again. A removal could not fix those hives and read them without
// their latest changes: its exit code becomes 3 (unless it is already another failure). /DETECT
// is told that its view of them may be stale; a restore, which does not touch the registry, is
// told nothing. Returns the exit code of the process.
int TellOfHivesLeftToTheirLogs(const std::string& commandLine, int exitCode);
