#include "machine/MountedDrive.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "machine/NoCase.h"
#include "machine/PrintableText.h"
#include "machine/WindowsInstallations.h"

namespace win32 {

MachineConfig DescribeMountedSystemDrive(const std::filesystem::path& root, const std::optional<std::string>& windows) {
    const std::vector<WindowsInstallation> installations = FindWindowsInstallations(root);
    const WindowsInstallation& installation = ChooseWindowsInstallation(root, installations, windows);
    MachineConfig machine;
    machine.mountedDrive = true;
    machine.windowsDirectory = "C:\\" + installation.folder;
    machine.drives.push_back(DriveConfig{'C', DriveKind::Fixed, std::filesystem::path("."), std::nullopt});
    AddStandardEnvironment(machine);
    machine.processes = ParseProcesses(nullptr, true, machine.windowsDirectory, root.string());
    return machine;
}

namespace {

constexpr char kDosDevices[] = "\\DosDevices\\";

// The letter of a "\DosDevices\X:" value; 0 for other values.
char DeviceLetter(const std::string& name) {
    const size_t prefix = sizeof kDosDevices - 1;
    if (name.size() != prefix + 2 || !EqualNoCase(std::string_view(name).substr(0, prefix), kDosDevices) ||
        name[prefix + 1] != ':')
        return 0;
    const char letter = UpperAscii(name[prefix]);
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

// What Windows records for a partition of a fixed disk: the disk's signature and the
// partition's offset (12 bytes), or "DMIO:ID:" and the partition's GUID. Removable media, CD-ROM
// drives and volumes by name record other data.
bool IsFixedDiskPartition(const std::vector<std::uint8_t>& data) {
    static const std::uint8_t kGuidPartition[] = {'D', 'M', 'I', 'O', ':', 'I', 'D', ':'};
    return data.size() == 12 ||
           (data.size() == 24 && std::equal(std::begin(kGuidPartition), std::end(kGuidPartition), data.begin()));
}

std::optional<char> LetterOfSystemRoot(const std::optional<std::string>& systemRoot) {
    if (!systemRoot || systemRoot->size() < 3 || (*systemRoot)[1] != ':' || (*systemRoot)[2] != '\\')
        return std::nullopt;
    const char letter = UpperAscii((*systemRoot)[0]);
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    return letter;
}

}  // namespace

char SystemDriveLetter(const std::optional<std::string>& systemRoot, const std::vector<MountedDevice>& devices) {
    if (std::optional<char> letter = LetterOfSystemRoot(systemRoot)) return *letter;
    char first = 0;
    for (const MountedDevice& device : devices) {
        const char letter = DeviceLetter(device.name);
        if (letter >= 'C' && IsFixedDiskPartition(device.data) && (first == 0 || letter < first)) first = letter;
    }
    return first != 0 ? first : 'C';
}

void PlaceSystemDrive(MachineConfig& config, char letter, const std::optional<std::string>& systemRoot) {
    const std::string folder = config.windowsDirectory.substr(3);
    config.windowsDirectory = std::string{letter, ':', '\\'} + folder;
    // Windows' own spelling of its folder, where the registry agrees with the drive.
    if (LetterOfSystemRoot(systemRoot) == letter && EqualNoCase(systemRoot->substr(3), folder))
        config.windowsDirectory = *systemRoot;
    // A registry that names another folder as its Windows' own may have been copied from another
    // Windows, or put there: a person must hear which Windows the run takes it for.
    if (LetterOfSystemRoot(systemRoot) && !EqualNoCase(systemRoot->substr(3), folder))
        config.notes.push_back("the registry in the folder " + folder + " names " + PrintableText(*systemRoot) +
                               " as its Windows folder (SystemRoot): it may be another Windows' registry, and the "
                               "run cleans the Windows in " + folder);
    config.currentDirectory = std::string{letter, ':', '\\'};
    config.drives.front().letter = letter;
    config.environment.clear();
    AddStandardEnvironment(config);
}

}  // namespace win32
