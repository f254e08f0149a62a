// Handing names and data to the caller's buffers by the size rules of the registry functions.
#pragma once

#include <span>
#include <string_view>

#include "win32/types.h"

namespace win32 {

// Copies a name and its terminator into `buffer` of `capacity` characters. ERROR_MORE_DATA
// when the terminator does not fit; `length` then stays as it was, otherwise it receives the
// length without the terminator.
LONG CopyNameOut(std::string_view name, LPSTR buffer, DWORD capacity, DWORD& length);
LONG CopyNameOut(std::u16string_view name, LPWSTR buffer, DWORD capacity, DWORD& length);

// The RegQueryValueEx rules: the type always; with no data buffer, the size; with one that is
// too small, ERROR_MORE_DATA and the size needed; otherwise the data and its size. With
// `terminateStrings`, string data stored without its terminator gets one when the buffer has
// room for it, as the ANSI functions of Windows NT do; the size does not count it.
LONG CopyValueOut(DWORD type, std::span<const BYTE> bytes, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData,
                  bool terminateStrings);

}  // namespace win32
