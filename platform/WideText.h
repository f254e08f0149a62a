// The string functions of UTF-16 text that the engine uses, the same on every platform (WCHAR is
// the system's wide character on Windows and char16_t elsewhere).
#pragma once

#include <cstddef>

#include "win32api.h"

std::size_t WideLength(const WCHAR* text);
WCHAR* WideAppend(WCHAR* destination, const WCHAR* source);
int WideCompare(const WCHAR* a, const WCHAR* b);
// Formats like sprintf, with "%s" taking a wide string, "%S" an ANSI string (each byte one
// character), "%d" an int and "%%" a percent sign.
// Returns the number of characters written, without the terminator.
int WideFormat(WCHAR* destination, const WCHAR* format, ...);
