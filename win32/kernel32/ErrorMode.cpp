// The process's error mode. No box ever appears for a machine image, so the mode is only kept
// and handed back, as callers restore the mode they found.
#include "kernel32/Exports.h"
#include "win32/kernel32.h"

namespace {

UINT ProcessErrorMode = 0;

}  // namespace

UINT WINAPI SetErrorMode(UINT mode) {
    UINT previous = ProcessErrorMode;
    ProcessErrorMode = mode;
    return previous;
}

WIN32_EXPORT("KERNEL32.DLL", SetErrorMode);
