// The names that callers of the registry functions pass: Windows-1252 text for the ANSI
// functions, UTF-16 for the wide ones; the registry keeps UTF-8. A null name is the empty name.
#pragma once

#include <string>

#include "win32/types.h"

namespace win32 {

std::string AnsiName(LPCSTR text);
std::string WideName(LPCWSTR text);

}  // namespace win32
