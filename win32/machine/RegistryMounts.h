// Where a machine keeps its registry, and the mounting of it when the image is opened.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine/Machine.h"

namespace win32 {

struct HiveLocation {
    std::string keyPath;      // where the hive's root appears, e.g. "HKEY_LOCAL_MACHINE\SYSTEM"
    std::string windowsPath;  // the hive file on the machine
};

// The hives every machine of the family has, without the users' own.
std::vector<HiveLocation> SystemHives(const MachineConfig& config);

// The hive file of the user `sid` on an NT-family machine, from the ProfileList of the mounted
// SOFTWARE hive with its variables expanded; nothing when the machine lists no such profile.
std::optional<std::string> ProfileHivePath(const std::string& sid);

// Mounts the system hives and the logged-on user's hive of the current machine and sets up
// HKEY_CURRENT_USER and HKEY_CLASSES_ROOT. A machine described by its drive alone gets its version
// from the SOFTWARE hive. Throws std::runtime_error naming the hive file and what is wrong.
void MountMachineRegistry(Machine& machine);

}  // namespace win32
