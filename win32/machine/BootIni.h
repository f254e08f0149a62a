// What boot.ini at the root of an NT system drive says of the Windows folders it starts: the
// description it shows for each and which one starts by default. Read only to tell a person which
// Windows of a drive is which; the drive wrote it, so it decides nothing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace win32 {

struct BootEntry {
    std::string folder;       // as boot.ini spells it, "WINNT" for "multi(0)...partition(1)\WINNT"
    std::string description;  // "Microsoft Windows 2000 Professional"; empty for the default alone
    bool isDefault = false;
};

// The entries of `root`/boot.ini; none when there is no such regular file.
std::vector<BootEntry> ReadBootIni(const std::filesystem::path& root);

// What boot.ini says of `folder` (any letter case), for a list of the drive's Windows:
// ", in boot.ini as "...", started by default"; empty when it says nothing of it.
std::string BootIniRemark(const std::vector<BootEntry>& entries, const std::string& folder);

}  // namespace win32
