// The checks that tell a person precisely why a file cannot be opened as a hive, before hivex
// (which only leaves an errno) is asked to open it.
#pragma once

#include <filesystem>

namespace win32::hive {

// Throws HiveError (HiveFault::NotAHive) naming the file when it is missing, unreadable, not a
// regular file, too small, without the regf signature, of another format version or with a
// damaged base block, or when a structure inside the hive is damaged (see HiveStructure.h).
void CheckHiveFile(const std::filesystem::path& file);

}  // namespace win32::hive
