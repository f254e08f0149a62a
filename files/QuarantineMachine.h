// The computer the run works on, as the quarantine records it with each file it keeps and as a
// restore compares it with the computer a file was kept on.
#pragma once

#include "files/QuarantineFormat.h"

// Its name (GetComputerNameA) and, on Windows XP and later, the MachineGuid that Windows keeps in
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography; each empty where the system has none.
MachineIdentity ThisMachine();
