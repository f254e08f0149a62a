// The walk's word on a folder or file that it meets but cannot open: left out of the scan, and
// said so in the log, so that a reader knows what the clean result does not cover.
#pragma once

#include "win32api.h"

// After the walk could not open an entry (`error` from GetLastError): a junction or a link, which
// the system may refuse to follow, is logged as what it is, not followed, and without alarm
// ("PATH: (junction, not followed)"); another entry that was refused or could not be read as
// "PATH: (WARNING: not scanned, cannot be read)", and noted as a shortfall of the run. An entry that has gone meanwhile, or a file that
// is merely in use, is not logged.
template <typename Char>
void LogUnopenedEntry(const Char* path, DWORD error);
