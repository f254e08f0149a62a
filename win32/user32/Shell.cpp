// Programs and documents that the engine would open are never run from an image: the request is
// recorded in the journal and reported as done.
#include "kernel32/Exports.h"
#include "machine/Machine.h"
#include "win32/shell32.h"
#include "win32/user32.h"

using namespace win32;

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCommand) {
    CurrentMachine().Record({{"event", "ShellExecute"},
                             {"verb", verb ? verb : ""},
                             {"file", file ? file : ""},
                             {"parameters", parameters ? parameters : ""},
                             {"directory", directory ? directory : ""},
                             {"show", showCommand}});
    // Values above 32 mean success.
    return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(42));
}

HWND WINAPI GetActiveWindow() { return nullptr; }

WIN32_EXPORT("USER32.DLL", GetActiveWindow);
WIN32_EXPORT("SHELL32.DLL", ShellExecuteA);
