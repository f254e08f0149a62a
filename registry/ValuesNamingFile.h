// After a threat file has been dealt with: the string values that name it (start-up entries and
// the like) are deleted from the keys the threat definition lists.
#pragma once

#include "win32api.h"

// Deletes every REG_SZ value of `keyPath` (a key path of the definition; for current-user paths
// the key of every user under HKEY_USERS) whose data is `filePath`, ASCII letters compared
// without regard to case; data that holds more than the path (a switch after it) stays. Values
// are read through the run's ApiTable, in the platform's character type: Char is WCHAR on the NT
// family, char on Windows 95, 98 and ME. `exact` is 1, the one mode there is. Each deletion is
// counted and logged.
template <typename Char>
void DeleteValuesNamingFile(const char* keyPath, const Char* filePath, int exact);
