// Writing the records of a .reg file into the hives they belong to.
#pragma once

#include <span>
#include <string>

#include "hive/Hive.h"
#include "regfile/RegRecord.h"

namespace regfile {

// A hive being written and the key it stands for, such as "HKEY_LOCAL_MACHINE\SYSTEM" or a
// whole root. One hive may appear under several keys (HKEY_CURRENT_USER and HKEY_USERS\<SID>).
struct HiveTarget {
    std::string mountPoint;
    win32::hive::Hive* hive = nullptr;
};

// Applies the records in order, each to the hive with the longest mount point above its key
// (names compared as Windows compares them). Deleting a missing key or value does nothing, as
// in regedit. Throws RegFileError naming the line and key for a record that lies under no hive
// or that would delete a hive's root; hive::HiveError when a hive refuses a change. A [KEY]
// section for a key above the mount points (such as [HKEY_LOCAL_MACHINE]) changes nothing.
void ApplyRegRecords(std::span<const RegRecord> records, std::span<const HiveTarget> hives);

}  // namespace regfile
