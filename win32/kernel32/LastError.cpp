#include "kernel32/Exports.h"
#include "win32/errors.h"

namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

WIN32_EXPORT("KERNEL32.DLL", GetLastError);
WIN32_EXPORT("KERNEL32.DLL", SetLastError);
