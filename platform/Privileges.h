// The rights of the program's own process on the NT family: membership of the built-in
// Administrators group and the privileges the removal needs. Windows 95, 98 and ME have no
// tokens; there the enabling operations succeed without doing anything.
#pragma once

#include "win32api.h"

// Sets *isAdministrator to 1 when the process token holds the Administrators group (S-1-5-32-544)
// enabled; the caller sets it to 0 first, and it stays so when advapi32 lacks a needed function.
// Returns 0 when the test ran, ERROR_INVALID_PARAMETER without a flag, otherwise the error of
// the step that failed.
DWORD IsAdministrator(DWORD* isAdministrator);

// Enable SeDebugPrivilege and SeShutdownPrivilege in the process token. True also when the
// token does not hold the privilege (the system then assigns nothing but the call succeeds) and
// when advapi32 lacks the token functions; false when a token call fails.
bool EnableDebugPrivilege();
bool EnableShutdownPrivilege();

// Enables (or, with enable 0, disables) one privilege through the late-bound token functions.
// 1 on success, 0 on failure.
int SetPrivilege(const char* privilegeName, int enable);
