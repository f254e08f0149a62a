// Opening the machine image of the process: its description, its drives and its registry.
#include <sys/statvfs.h>

#include <algorithm>
#include <stdexcept>

#include "hive/TextEncoding.h"
#include "kernel32/ProcessEnvironment.h"
#include "machine/Machine.h"
#include "machine/PrintableText.h"
#include "machine/RegistryMounts.h"
#include "registry/Registry.h"
#include "services/ServiceDatabase.h"
#include "win32/image.h"

namespace win32 {

std::string OpenMachineImage(const std::filesystem::path& directory, const std::vector<FurtherDrive>& furtherDrives,
                             const std::optional<std::string>& windows) {
    // The entries of open folders are reached through /proc/self/fd: without /proc every file
    // would look missing, and a run would quietly leave the threat where it is.
    std::error_code procMissing;
    if (!std::filesystem::is_directory("/proc/self/fd", procMissing))
        return "the /proc file system is not mounted, and the image's files are reached through it: mount it "
               "(mount -t proc proc /proc) and run again";
    try {
        SetCurrentMachine(Machine::Open(directory, windows));
        // Mounting expands the profile paths with the machine's own variables.
        MountMachineRegistry(CurrentMachine());
        if (!furtherDrives.empty() && !CurrentMachine().Config().mountedDrive)
            throw std::runtime_error("--drive is for a mounted Windows drive; a machine image lists its drives in "
                                     "machine.json");
        // Their letters may be given only once the system drive has its own from the registry.
        for (const FurtherDrive& drive : furtherDrives) {
            std::string problem = CurrentMachine().AddDrive(drive.letter, drive.folder);
            if (!problem.empty()) throw std::runtime_error(problem);
        }
        return {};
    } catch (const std::exception& error) {
        TheRegistry().Reset();
        SetCurrentMachine(nullptr);
        return error.what();
    }
}

bool MachineIsMountedDrive() { return HasCurrentMachine() && CurrentMachine().Config().mountedDrive; }

std::string MachineDescription() {
    const Machine& machine = CurrentMachine();
    if (!machine.Config().mountedDrive) return "the machine image " + machine.Root().string();
    const std::string& windows = machine.Config().windowsDirectory;
    return "the Windows system drive mounted at " + machine.Root().string() + " (its Windows folder " +
           PrintableText(windows.substr(std::min<size_t>(3, windows.size()))) + "), offline";
}

const std::vector<std::string>& MachineNotes() { return CurrentMachine().Config().notes; }

std::vector<std::string> ReadOnlyDrives() {
    std::vector<std::string> drives;
    const Machine& machine = CurrentMachine();
    for (const DriveConfig& drive : machine.Config().drives) {
        struct statvfs volume {};
        if (drive.folder && ::statvfs(machine.DriveRoot(drive).c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
            drives.push_back(std::string{drive.letter, ':'} + " (" + machine.DriveRoot(drive).string() + ")");
    }
    return drives;
}

std::string GrantHostPlace(std::string windowsPath, std::filesystem::path hostPath, bool folder) {
    return CurrentMachine().GrantHostPlace(HostPlace{std::move(windowsPath), std::move(hostPath), folder});
}

void SendJournalTo(std::function<void(const std::string&, const std::string&)> reader) {
    CurrentMachine().SetJournalReader(std::move(reader));
}

std::string CloseMachineImage() {
    std::string message;
    RemoveDeletedServices();
    for (const std::string& failure : TheRegistry().CommitChanges()) {
        if (!message.empty()) message += "\n";
        message += failure;
    }
    if (HasCurrentMachine() && !CurrentMachine().JournalFailure().empty()) {
        if (!message.empty()) message += "\n";
        message += "the journal " + CurrentMachine().JournalFailure();
    }
    TheRegistry().Reset();
    SetCurrentMachine(nullptr);
    return message;
}

std::vector<std::string> HivesLeftToTheirLogs() { return TheRegistry().HivesLeftToTheirLogs(); }

void SetCommandLine(std::string commandLine) { CommandLineText() = std::move(commandLine); }

std::filesystem::path HostPathOf(std::string_view windowsPath) {
    if (!HasCurrentMachine()) return {};
    // Named as the program names files, in its code page, as CreateFileA takes them.
    const std::string path = hive::Cp1252ToUtf8(windowsPath);
    if (std::optional<std::filesystem::path> given = CurrentMachine().GrantedHostPlaces().GivenPath(path))
        return *given;
    DWORD error = 0;
    std::optional<HostPath> host = CurrentMachine().Resolve(path, error);
    return host ? host->path : std::filesystem::path();
}

}  // namespace win32
