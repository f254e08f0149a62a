// shell32: opening a document with the program the system associates with it.
#pragma once

#include "win32/types.h"

HINSTANCE WINAPI ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                               INT showCommand);
