// The Windows installations that a mounted drive holds in folders at its root. A drive may hold
// more than one (a multi-boot or upgraded drive, or one a threat planted), and which of them the
// run cleans is never left to chance: the folder's name and what the drive says of it are what a
// person needs to choose. Nothing is followed through a link.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace win32 {

enum class WindowsFamily {
    NT,     // a folder with System32/config/SYSTEM (any letter case)
    Win9x,  // Windows 95, 98 or ME: a folder with SYSTEM.DAT and WIN.INI or USER.DAT, no System32/config
};

struct WindowsInstallation {
    std::string folder;  // at the drive's root, as spelt there
    WindowsFamily family = WindowsFamily::NT;
    // For an NT Windows, the entry that its SYSTEM hive would be, relative to the root as spelt
    // there, and what is wrong with it (empty for a regular file).
    std::string systemHive;
    std::string hiveProblem;
};

// The installations in folders of `root`, in the order of their names.
std::vector<WindowsInstallation> FindWindowsInstallations(const std::filesystem::path& root);

// The NT installation of `installations` that the run is to clean: the one in the folder named
// `chosen` (any letter case) when one was chosen, else the only one. Throws std::runtime_error,
// naming the drive at `root` and its installations, when there is none, when more than one
// would do, or when the chosen one is not there or cannot be read.
const WindowsInstallation& ChooseWindowsInstallation(const std::filesystem::path& root,
                                                     const std::vector<WindowsInstallation>& installations,
                                                     const std::optional<std::string>& chosen);

}  // namespace win32
