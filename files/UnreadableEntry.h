// The walk's word on a folder or file that it meets but cannot read: left out of the scan, and
// said so in the log, so that a reader knows what the clean result does not cover.
#pragma once

#include "win32api.h"

// Whether the failure that GetLastError reports after opening an entry is one to log: refused
// or failing reads, not an entry that has gone meanwhile or a file that is merely in use.
bool IsUnreadableFailure(DWORD error);

// Logs the entry's display path followed by ": (WARNING: not scanned, cannot be read)".
template <typename Char>
void LogUnreadableEntry(const Char* path);
