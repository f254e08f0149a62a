#include "machine/WindowsInstallations.h"

#include <sys/stat.h>

#include <stdexcept>

#include "hive/RegularFile.h"
#include "machine/BootIni.h"
#include "machine/NoCase.h"
#include "machine/PrintableText.h"

namespace win32 {
namespace {

// The entries of a folder that are no links, by name.
struct Entry {
    std::string name;
    struct stat info;
};

std::vector<Entry> EntriesOf(const std::filesystem::path& folder) {
    std::vector<Entry> entries;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        Entry found{entry.path().filename().string(), {}};
        if (::lstat(entry.path().c_str(), &found.info) == 0) entries.push_back(std::move(found));
    }
    return entries;
}

const Entry* Find(const std::vector<Entry>& entries, std::string_view name) {
    for (const Entry& entry : entries)
        if (EqualNoCase(entry.name, name)) return &entry;
    return nullptr;
}

const Entry* FindFolder(const std::vector<Entry>& entries, std::string_view name) {
    const Entry* entry = Find(entries, name);
    return entry != nullptr && S_ISDIR(entry->info.st_mode) ? entry : nullptr;
}

std::optional<WindowsInstallation> InstallationIn(const std::filesystem::path& root, const std::string& folder) {
    const std::vector<Entry> windows = EntriesOf(root / folder);
    if (const Entry* system32 = FindFolder(windows, "System32")) {
        const std::vector<Entry> systemFiles = EntriesOf(root / folder / system32->name);
        if (const Entry* config = FindFolder(systemFiles, "config")) {
            const std::string configPath = folder + "/" + system32->name + "/" + config->name;
            const std::vector<Entry> hives = EntriesOf(root / configPath);
            if (const Entry* hive = Find(hives, "SYSTEM"))
                return WindowsInstallation{folder, WindowsFamily::NT, configPath + "/" + hive->name,
                                           hive::EntryProblem(hive->info)};
        }
    }
    if (Find(windows, "SYSTEM.DAT") && (Find(windows, "WIN.INI") || Find(windows, "USER.DAT")))
        return WindowsInstallation{folder, WindowsFamily::Win9x, "", ""};
    return std::nullopt;
}

std::string Listing(const std::filesystem::path& root, const std::vector<WindowsInstallation>& installations) {
    const std::vector<BootEntry> boot = ReadBootIni(root);
    std::string listing;
    for (const WindowsInstallation& installation : installations) {
        if (installation.family != WindowsFamily::NT) continue;
        listing += "\n  " + PrintableText(installation.folder) + BootIniRemark(boot, installation.folder);
    }
    return listing;
}

}  // namespace

std::vector<WindowsInstallation> FindWindowsInstallations(const std::filesystem::path& root) {
    std::vector<std::string> folders;
    for (const Entry& entry : EntriesOf(root))
        if (S_ISDIR(entry.info.st_mode)) folders.push_back(entry.name);
    SortNoCase(folders);
    std::vector<WindowsInstallation> installations;
    for (const std::string& folder : folders)
        if (std::optional<WindowsInstallation> found = InstallationIn(root, folder)) installations.push_back(*found);
    return installations;
}

const WindowsInstallation& ChooseWindowsInstallation(const std::filesystem::path& root,
                                                     const std::vector<WindowsInstallation>& installations,
                                                     const std::optional<std::string>& chosen) {
    std::vector<const WindowsInstallation*> candidates;
    const WindowsInstallation* older = nullptr;
    for (const WindowsInstallation& installation : installations) {
        if (installation.family == WindowsFamily::Win9x) {
            older = &installation;
        } else if (!chosen || EqualNoCase(installation.folder, *chosen)) {
            candidates.push_back(&installation);
        }
    }
    const std::string drive = root.string();
    if (chosen && candidates.empty())
        throw std::runtime_error(drive + " holds no Windows in a folder named " + *chosen +
                                 (Listing(root, installations).empty()
                                      ? std::string()
                                      : "; give --windows one of its Windows folders:" + Listing(root, installations)));
    if (candidates.size() > 1)
        throw std::runtime_error(drive + " holds more than one Windows, and the run cleans one; choose it with "
                                 "--windows NAME (the Windows that starts from this drive is the one to clean; "
                                 "boot.ini says which it starts):" +
                                 Listing(root, installations));
    if (candidates.empty() && older != nullptr)
        throw std::runtime_error(drive + "/" + PrintableText(older->folder) +
                                 " is a Windows 95, 98 or ME (it holds SYSTEM.DAT, and no System32/config): such a "
                                 "Windows cannot be cleaned offline yet. Start that Windows and run Mendrix.exe there");
    if (candidates.empty())
        throw std::runtime_error(drive +
                                 ": no machine.json, and no folder with System32/config/SYSTEM: this is neither a "
                                 "machine image nor a mounted Windows system drive");
    const WindowsInstallation& installation = *candidates.front();
    if (!installation.hiveProblem.empty())
        throw std::runtime_error("the SYSTEM hive " + drive + "/" + PrintableText(installation.systemHive) + " " +
                                 installation.hiveProblem + "; the drive's Windows cannot be read without it");
    return installation;
}

}  // namespace win32
