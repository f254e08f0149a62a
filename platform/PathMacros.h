// Paths of the threat definition are written with macros so that one definition fits every
// Windows installation: "%System%\qwe.bat" names a file in the system directory of the machine
// at hand, "<HKLM\Software\Vendor\Path>" the data of a registry value. Both work on ANSI text.
#pragma once

#include "win32api.h"

// Replaces every macro of `source`: %system%, %windows% and %windir% by the system or Windows
// directory, %tempdir% by the temporary directory (which ends with a backslash), any other
// %name% by that environment variable, and <root\key\value> by the value's data. The text inside
// a macro is expanded first. Returns the length of the expansion, or 0 when the source is empty or
// a macro has no value. `outputSize` counts characters without the terminator; when `output` is
// null or too small nothing is written and the length it would need is returned. Callers ask for
// the length n first, then expand into n + 1 bytes and use the result only when it is n again.
DWORD ExpandPathMacros(const char* source, char* output, DWORD outputSize);

// The longest path ExpandSystemDirPrefix writes, without the terminator.
constexpr DWORD kSystemDirPrefixLimit = MAX_PATH;

// Copies `source` into `output` (kSystemDirPrefixLimit + 1 bytes), replacing a leading
// "%system%\", "%windir%\" or "%windows%\" (any case) by that directory. The output is empty
// when the result would be longer than kSystemDirPrefixLimit.
void ExpandSystemDirPrefix(const char* source, char* output);
