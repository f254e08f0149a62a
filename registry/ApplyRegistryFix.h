// The walker of the registry repair: turns a key path of the threat definition into the places
// where it applies (for current-user paths, every user of the machine), opens each, and lets the
// pass's action work there.
#pragma once

#include "win32api.h"

// One pass's work at one place. `key` is the opened key, or, when the listed value name is empty
// (the row means the key itself), the root under which `location` lies (HKEY_USERS for per-user
// rows); `workingValueName` is a buffer of kRegistryTextBufferSize bytes holding the value's name
// ("@" already turned into the empty name of the default value); `location` is the sub-path, or
// for per-user rows the user's key under HKEY_USERS, a backslash and the sub-path. Returns 1 when
// it changed the registry.
using RegistryFixAction = int (*)(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                                  const char* listedValueName, const char* location, ULONG_PTR data);

// Runs `action` at every place of `keyPath`. A path whose root is not one of the definition's
// prefixes, and a sub-path, place or value name too long for its buffer, do nothing.
//
// The value name "allvalues" (any case) stands for every value the key holds when it is opened:
// the action runs once for each of them, by its name. The sweep over the ProfileList passes the
// name on as it is.
int ApplyRegistryFix(const char* keyPath, const char* valueName, RegistryFixAction action, ULONG_PTR data);

// Whether a listed value name is the keyword for all the values of a key.
bool IsAllValuesKeyword(const char* valueName);
