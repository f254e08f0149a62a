// The COM classes a threat file registered, removed from the registry side. The file is never run
// to unregister itself: it is the threat, and running it would hand the threat's code the rights
// of the administrator who cleans the machine.
#pragma once

#include <string>
#include <vector>

#include "app/PathList.h"
#include "win32api.h"

// CLSID names ("{" 36 characters "}") of classes removed so far.
using ClsidList = std::vector<std::string>;

// Whether `name` has the form of a class identifier: 38 characters between "{" and "}".
bool IsClsidName(const char* name);

// Removes every class under HKEY_CLASSES_ROOT\CLSID whose InprocServer32 or LocalServer32 names
// the file (the path alone, or quoted, or followed by arguments; ASCII letters without regard to
// case) and adds its CLSID to `removed`. Each class removed is counted and logged. True when a
// class was removed. Char is WCHAR on the NT family, char on Windows 9x; the path is in the
// walker's form.
template <typename Char>
bool UnregisterComServer(const Char* path, ClsidList& removed);

// For each entry directly under `keyPath` (a key path of the definition; for current-user paths
// the key of every user) whose name is a CLSID that `handled` holds, or whose class's
// InprocServer32 names one of `foundFiles` exactly: deletes the class under HKEY_CLASSES_ROOT and
// the entry (subkey or value), each counted and logged, and adds the CLSID to `handled`. 0 when
// the path has no known root or no file was found; 1 otherwise.
int RemoveComRegistrations(const char* keyPath, const PathList& foundFiles, ClsidList& handled);
