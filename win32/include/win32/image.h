// How a program built on this layer is told which machine image it runs against, and what of its
// own it brings (its command line and version resource). Only entry points include this.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32/types.h"

namespace win32 {

// A drive of the machine that lies in a folder of the host of its own (--drive D=/mnt/d).
struct FurtherDrive {
    char letter;
    std::filesystem::path folder;
};

// Opens the machine image that the process runs against, for the rest of the process: a folder
// with machine.json, or a Windows system drive mounted on this host, with the further drives of
// its computer; `windows` names the folder of the drive's Windows to clean where the drive holds
// more than one. Returns an empty string on success, otherwise a message that names what is wrong.
std::string OpenMachineImage(const std::filesystem::path& directory, const std::vector<FurtherDrive>& furtherDrives = {},
                             const std::optional<std::string>& windows = std::nullopt);
// What the run works on, for a person: "the machine image /srv/images/xp", or "the Windows
// system drive mounted at /mnt/c (its Windows folder WINDOWS), offline".
std::string MachineDescription();
// What the layer found on opening the machine that a person must hear of (a Windows version the
// drive's registry cannot vouch for), a sentence each.
const std::vector<std::string>& MachineNotes();

// Whether the image is a Windows system drive mounted on this host (no machine.json): that
// Windows does not run, and the drive must hold nothing of the program's own.
bool MachineIsMountedDrive();
// The drives whose file system is mounted read-only, each as "C: (/mnt/windows)".
std::vector<std::string> ReadOnlyDrives();

// Whether a value of /LOG=, /REPORT= or /QUARANTINE= names a place of this host rather than one of
// the drive: a host path ("/srv/logs/run.log") or a name relative to the current directory
// ("run.log", "logs/run.log"). A drive letter, a backslash or a %variable% make it a Windows path.
bool NamesHostPlace(std::string_view value);
// Lets the run reach a place of this host besides the mounted drive: `windowsPath` as the run
// names it (without regard to case), `hostPath` where it lies, spelt as the person gave it; a
// folder with everything below it, or a file with its temporary copies beside it. Returns a
// message when it cannot be granted (it lies on the drive).
std::string GrantHostPlace(std::string windowsPath, std::filesystem::path hostPath, bool folder);
// Sends what the image's journal would record to `reader` instead, one event a call: its name
// ("RegLoadKey") and the whole event as a JSON object.
void SendJournalTo(std::function<void(const std::string&, const std::string&)> reader);

// Ends the process's use of the machine image: every hive the run changed is written back, each
// atomically, and the image is closed. Returns an empty string when everything was written,
// otherwise a message naming each hive that could not be written (those files are as they were
// before the run) and the journal when it could not be written whole.
std::string CloseMachineImage();

// The registry hives of the machine that the run left unwritten because their transaction logs
// hold changes Windows has not put into them yet (it does when it starts): each as "FILE (KEY):
// why". The run read them without those changes and its writes to them failed. Call it before
// CloseMachineImage.
std::vector<std::string> HivesLeftToTheirLogs();

// When the program ends through ExitProcess: `filter` gets the exit code it asked for and gives
// the one the process ends with (the program's own summary, told before it goes).
void SetProcessExitFilter(std::function<int(int)> filter);

// The text that GetCommandLineA returns.
void SetCommandLine(std::string commandLine);

// The program's own version resource, as GetFileVersionInfoA returns it for the running module.
struct ModuleVersionResource {
    std::vector<std::pair<WORD, WORD>> translations;                // language, code page
    std::vector<std::pair<std::string, std::string>> strings;       // "040904b0\\ProductName", value
};
void SetModuleVersionResource(ModuleVersionResource resource);

// Where a Windows path of the machine lies on this host, for telling the user: a place granted to
// the run as the person gave it. The path is in the program's code page, as CreateFileA takes it.
// Empty when the path does not lie in the image.
std::filesystem::path HostPathOf(std::string_view windowsPath);

}  // namespace win32
