// Deleting a registry key with everything below it, also when its access list keeps
// administrators out.
#pragma once

#include "win32api.h"

// Deletes parent\subPath: first every subkey, depth first (the NT family refuses a key that
// still has subkeys), then the key. When the key cannot be opened or deleted, its access list is
// reset once (GrantAdministratorsKeyAccess) and the step tried again. With `keepSubkeys` non-zero
// the subkeys are not visited. 1 when the key is gone.
int DeleteKeyTree(HKEY parent, const char* subPath, int keepSubkeys);

// Replaces the access list of parent\subPath by one that grants the built-in Administrators group
// full access and nobody else anything. Non-zero when the list was replaced; 0 when the key
// cannot be opened to change its list or advapi32 lacks a security function.
int GrantAdministratorsKeyAccess(HKEY parent, const char* subPath);
