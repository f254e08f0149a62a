#include "machine/MountedDrive.h"

#include <optional>
#include <stdexcept>

#include "machine/NoCase.h"

namespace win32 {
namespace {

std::optional<std::string> FindChild(const std::filesystem::path& directory, std::string_view name,
                                     bool wantDirectory) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (!EqualNoCase(entry.path().filename().string(), name) || entry.is_symlink()) continue;
        if (wantDirectory ? entry.is_directory() : entry.is_regular_file())
            return entry.path().filename().string();
    }
    return std::nullopt;
}

}  // namespace

MachineConfig DescribeMountedSystemDrive(const std::filesystem::path& root) {
    // A system drive keeps Windows in WINDOWS (XP and later) or WINNT (NT 4 and 2000).
    for (const char* windowsName : {"Windows", "WINNT"}) {
        std::optional<std::string> windows = FindChild(root, windowsName, true);
        if (!windows) continue;
        std::optional<std::string> system32 = FindChild(root / *windows, "System32", true);
        if (!system32) continue;
        std::optional<std::string> config = FindChild(root / *windows / *system32, "config", true);
        if (!config || !FindChild(root / *windows / *system32 / *config, "SYSTEM", false)) continue;
        MachineConfig machine;
        machine.windowsDirectory = "C:\\" + *windows;
        machine.drives.push_back(DriveConfig{'C', DriveKind::Fixed, std::filesystem::path("."), std::nullopt});
        AddStandardEnvironment(machine);
        machine.processes = ParseProcesses(nullptr, true, machine.windowsDirectory, root.string());
        return machine;
    }
    throw std::runtime_error(root.string() +
                             ": no machine.json, and no Windows/System32/config/SYSTEM: this is neither a "
                             "machine image nor a mounted Windows system drive");
}

}  // namespace win32
