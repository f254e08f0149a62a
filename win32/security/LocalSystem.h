// Which computer a security function's system name names: only the machine itself is reachable.
#pragma once

#include "win32/types.h"

namespace win32 {

// True for no name, an empty name, and the machine's COMPUTERNAME with or without "\\".
bool IsLocalSystemName(LPCSTR systemName);

}  // namespace win32
