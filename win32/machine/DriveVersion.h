// The Windows version of a mounted drive. Its SOFTWARE hive says it (CurrentVersion), but the
// drive was written by the threat, and the version decides which phases the engine runs: the
// file-protection library, which the threat patches, is examined only on the versions that have
// one. So the hive's word is checked against the libraries the drive's system32 holds, and a
// version the hive cannot vouch for is said so, never quietly believed.
#pragma once

#include <optional>
#include <string>

#include "machine/MachineConfig.h"

namespace win32 {

// What the drive's system32 holds of Windows' file protection.
struct ProtectionLibraries {
    bool sfcOs = false;  // sfc_os.dll: Windows XP and later
    bool sfc = false;    // sfc.dll: Windows 2000 and later (on XP and later a stub beside sfc_os.dll)
};

struct DriveVersion {
    WindowsVersion version;
    std::optional<std::string> note;  // set when the version is not the hive's own word
};

// The version of the drive from the SOFTWARE hive's CurrentVersion ("5.1"), CurrentBuildNumber
// and CSDVersion, and from its libraries; `assumed` stands where neither says anything.
DriveVersion JudgeDriveVersion(const std::optional<std::string>& currentVersion,
                               const std::optional<std::string>& buildNumber, const std::string& servicePack,
                               ProtectionLibraries libraries, const WindowsVersion& assumed);

}  // namespace win32
