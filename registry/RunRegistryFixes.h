// The registry repair group of the run: the users' hives loaded, six passes over the registry
// tables of the threat definition, the hives unloaded.
#pragma once

// Pass 1 deletes listed values (names with path macros expanded) and keys, pass 2 deletes REG_DWORD
// values that hold a listed number, pass 3 sets listed numbers, pass 4 changes numbers from an old
// to a new one, pass 5 sets strings, pass 6 restores values whose data matches a pattern. Ends
// with a blank log line when FixedRegistryEntries (of the whole run) is non-zero.
void RunRegistryFixes();
