// The maker's control library, the one module of an image that loads besides the system's own.
// Nothing of its file is read or run: its entry points are the layer's, and each call of one is
// journalled under the name it was looked up by.
#pragma once

#include "win32/kernel32.h"

namespace win32 {

// The library's handle when `fileName` names the library that machine.json describes and the
// image holds it as a regular file; otherwise null.
HMODULE LoadProductLibrary(LPCSTR fileName);
bool IsProductLibrary(HMODULE handle);
// The entry point exported under `name`, or null.
FARPROC ProductLibraryEntry(LPCSTR name);
void FreeProductLibrary();

}  // namespace win32
