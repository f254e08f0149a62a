// RegFlushKey: the registry's changes reach the hive's file now rather than when the program
// ends, so that a caller learns whether they were saved while it can still say so. The engine
// binds it at run time (platform/DynamicFunctions), so no header of the layer declares it.
#include "kernel32/Exports.h"
#include "registry/Registry.h"
#include "win32/registry.h"

LONG WINAPI RegFlushKey(HKEY hKey);

LONG WINAPI RegFlushKey(HKEY hKey) { return win32::TheRegistry().FlushKey(hKey); }

WIN32_EXPORT("ADVAPI32.DLL", RegFlushKey);
