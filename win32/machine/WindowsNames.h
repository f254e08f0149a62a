// How a name on the host's drive appears to Windows programs, and back. A Linux folder may hold
// names that no Windows drive can: bytes that are no UTF-8, characters that Windows reserves
// (a backslash above all, which would split the name), and names that differ only in case. Each
// such byte is shown as one private-use character, U+F700 plus the byte, so that every entry is
// listed, opened and deleted under a Windows name of its own, and the host name comes back exactly.
//
//   host bytes "bad\xFF.exe"         Windows "bad\uF7FF.exe"
//   host "a\b.exe"                   Windows "a\uF75Cb.exe"
//   host "Doc" and "DOC" in a folder  Windows "Doc" and "\uF744\uF74F\uF743" (the first in byte order
//                                     keeps its name; the others show every ASCII letter so)
//   host "\uF741" (a real U+F741)    Windows "\uF7EF\uF79D\uF781" (its three UTF-8 bytes)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// The Windows name (UTF-8) of the host name; `caseTwin` for a name whose folder holds another that
// equals it without regard to case and comes first in byte order.
std::string WindowsNameOf(std::string_view hostName, bool caseTwin = false);

// The host name that a Windows name (UTF-8) stands for. Only the bytes that WindowsNameOf marks
// come back, so a name never turns into ".", "..", or one holding '/' or a zero byte.
std::string HostNameOf(std::string_view windowsName);

// The Windows names of a folder's entries, given in an order that keeps names equal without regard
// to case next to each other.
std::vector<std::string> WindowsNamesOf(const std::vector<std::string>& hostNames);

}  // namespace win32
