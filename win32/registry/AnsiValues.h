// Value data as the ANSI functions (RegQueryValueExA, RegEnumValueA) hand it out.
#pragma once

#include <vector>

#include "hive/Hive.h"
#include "win32/types.h"

namespace win32 {

// REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ: the types that Windows converts between UTF-16 and
// the ANSI code page.
bool IsStringType(DWORD type);

// String data converted from UTF-16LE to Windows-1252 unit by unit, so the size counts the
// terminators that were stored; other types unchanged.
std::vector<BYTE> AnsiValueBytes(const hive::ValueData& value);

}  // namespace win32
