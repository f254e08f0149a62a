// Programs that the engine starts (the shell) are never run from an image: the request is
// recorded in the journal and reported as started, with no process behind it.
#include "kernel32/Exports.h"
#include "machine/Machine.h"
#include "win32/errors.h"
#include "win32/kernel32.h"
#include "win32/process.h"

using namespace win32;

BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL inheritHandles, DWORD creationFlags, LPVOID, LPCSTR currentDirectory,
                           LPSTARTUPINFOA startupInfo, LPPROCESS_INFORMATION processInformation) {
    if ((applicationName == nullptr && commandLine == nullptr) || startupInfo == nullptr ||
        processInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CurrentMachine().Record({{"event", "CreateProcess"},
                             {"applicationName", applicationName ? applicationName : ""},
                             {"commandLine", commandLine ? commandLine : ""},
                             {"currentDirectory", currentDirectory ? currentDirectory : ""},
                             {"inheritHandles", inheritHandles != FALSE},
                             {"creationFlags", creationFlags},
                             {"title", startupInfo->lpTitle ? startupInfo->lpTitle : ""}});
    *processInformation = {};
    return TRUE;
}

WIN32_EXPORT("KERNEL32.DLL", CreateProcessA);
