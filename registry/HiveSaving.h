// The registry repair's changes reach the hives' files before the run reports them. Each fixed
// entry is noted with the hive it went to; SaveFixedEntries then has the system write each of
// those hives at once (RegFlushKey). The entries of a hive that could not be written are taken
// out of the fixed count again, logged and noted as a shortfall of the run, so that the summary
// and the report count as fixed only what was saved.
#pragma once

#include <string>

// `keyPath` as the report names the key ("HKEY_LOCAL_MACHINE\SOFTWARE\...", "HKEY_USERS\<SID>\...").
void NoteFixedEntryHive(const std::string& keyPath);

// Writes every hive noted since the last call. A system that cannot flush on demand (RegFlushKey
// missing) writes them in its own time, and its entries count as saved.
void SaveFixedEntries();

// Back to no entry noted (tests only, through ResetRemovalState).
void ForgetFixedEntryHives();
