// A Windows system drive mounted on this host, taken as a machine image without machine.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/MachineConfig.h"

namespace win32 {

// Describes `root` as drive C: of an NT-family machine whose Windows directory is the folder at its
// root that holds System32/config/SYSTEM (any letter case): the one named `windows` when given,
// else the only one. Throws std::runtime_error when there is none, or more than one and none was
// chosen (see ChooseWindowsInstallation). The version is read once the registry is mounted.
MachineConfig DescribeMountedSystemDrive(const std::filesystem::path& root, const std::optional<std::string>& windows);

// A value of the SYSTEM hive's MountedDevices key: "\DosDevices\D:" and what it maps to.
struct MountedDevice {
    std::string name;
    std::vector<std::uint8_t> data;
};

// The letter Windows gives its system drive, from its own registry: the drive of the SystemRoot
// value ("D:\WINDOWS"), or else the first letter that MountedDevices gives a partition of a
// fixed disk (a disk signature and offset, or a GUID partition's "DMIO:ID:"), or else C.
char SystemDriveLetter(const std::optional<std::string>& systemRoot, const std::vector<MountedDevice>& devices);

// Makes the mounted drive of `config` the drive `letter`, its Windows directory spelt as
// SystemRoot spells it when that names the same folder, and its variables to match.
void PlaceSystemDrive(MachineConfig& config, char letter, const std::optional<std::string>& systemRoot);

}  // namespace win32
