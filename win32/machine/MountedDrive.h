// A Windows system drive mounted on this host, taken as a machine image without machine.json.
#pragma once

#include <filesystem>

#include "machine/MachineConfig.h"

namespace win32 {

// Describes `root` as drive C: of an NT-family machine whose Windows directory is the folder that
// holds System32/config/SYSTEM (any letter case). Throws std::runtime_error when there is none.
// The version is read from the SOFTWARE hive once the registry is mounted.
MachineConfig DescribeMountedSystemDrive(const std::filesystem::path& root);

}  // namespace win32
