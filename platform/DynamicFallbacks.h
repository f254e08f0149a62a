// The stand-ins of the eight wrapped functions that may be missing from a module without the
// program failing: each fails the way the real function fails, with the last error (and, for
// RegFlushKey, the result) ERROR_CALL_NOT_IMPLEMENTED, except OpenThread, which older systems
// emulate.
#pragma once

#include "win32api.h"

FARPROC GetTokenInformationStandIn();
FARPROC OpenProcessTokenStandIn();
FARPROC OpenThreadTokenStandIn();
FARPROC OpenSCManagerAStandIn();
FARPROC CreateToolhelp32SnapshotStandIn();
// Windows 95, 98 and ME: the caller replaces a file by deleting it and moving the new one.
FARPROC MoveFileExAStandIn();
// The registry then writes its changes in its own time; the caller cannot learn whether it did.
FARPROC RegFlushKeyStandIn();
// Chooses once, by the running system: the Windows 95/98 emulation, the Windows NT 4 emulation,
// or a stand-in that fails.
FARPROC OpenThreadStandIn();
