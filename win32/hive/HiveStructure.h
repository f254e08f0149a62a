// The whole structure of a hive file checked before hivex is given it: hivex trusts what it reads
// and aborts the process, loops or reads past its cells on some damaged hives, and a hive written
// by the threat may be damaged on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace win32::hive {

// What is damaged in `file` (a whole hive file whose base block is already known to be sound),
// for a person to read; nothing when every bin and cell lies within the file and every key, subkey
// list, value list, value, value data, class name and security cell reachable from the root key is
// where its parent says, of its kind, within its cell, and reached once, no deeper than Windows
// nests keys.
std::optional<std::string> FindHiveDamage(std::span<const std::uint8_t> file);

}  // namespace win32::hive
