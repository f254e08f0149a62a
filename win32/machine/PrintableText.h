// Text read from a drive (a registry value, a line of boot.ini) shown to a person: the drive was
// written by the threat, and nothing in it may steer the terminal that shows it.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// `text` with each control character (C0, DEL and C1) as '?'.
std::string PrintableText(std::string_view text);

}  // namespace win32
