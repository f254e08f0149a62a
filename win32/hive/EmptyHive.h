// A new, empty hive file: hivex edits hives but cannot create one.
#pragma once

#include <filesystem>

namespace win32::hive {

// Writes a hive holding only its root key, in the regf format of Windows XP (version 1.5,
// which allows the "lh" subkey lists that hivex writes). The root carries a security
// descriptor that the keys added below it inherit: full control for SYSTEM and
// Administrators, read access for Everyone. An existing file is replaced atomically.
// Throws HiveError naming the file.
void CreateEmptyHive(const std::filesystem::path& file);

}  // namespace win32::hive
