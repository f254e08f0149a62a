#include "entry/OfflineRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>

#include "app/Log.h"
#include "definition/ThreatDefinition.h"
#include "files/QuarantineText.h"
#include "platform/Platform.h"
#include "win32/image.h"

namespace {

const char kReadOnlyAdvice[] =
    "A Windows drive is mounted read-only when that Windows was hibernated, was shut down with fast\n"
    "start-up on (which hibernates it), or was not shut down cleanly: the NTFS driver then refuses to\n"
    "write to it. Start that Windows and shut it down fully (hold Shift while choosing Shut down, or\n"
    "turn fast start-up off), or mount the drive with ntfs-3g's remove_hiberfile option, which\n"
    "discards the hibernated session and whatever it had not saved. Then mount the drive writable and\n"
    "run mendrix again. /DETECT works on a read-only drive.\n";

// What a running machine's journal would keep, told on standard output instead. Loading and
// unloading a user's registry is how the run reads that user's hive from the drive: it changes
// nothing a person needs to hear of.
void TellOfRecordedEvent(const std::string& name, const std::string& event) {
    if (name == "RegLoadKey" || name == "RegUnLoadKey") return;
    std::cout << "mendrix: recorded " << event << "\n";
}

// The own files of the run, for naming them after it.
std::vector<OwnFile>& Granted() {
    static std::vector<OwnFile> files;
    return files;
}

// Refuses a run that would change a read-only drive; /DETECT only reads.
std::optional<int> RefuseChangesToReadOnlyDrives(const RunOptions& options) {
    if (options.DetectOnly) return std::nullopt;
    std::vector<std::string> readOnly = win32::ReadOnlyDrives();
    if (readOnly.empty()) return std::nullopt;
    std::cerr << "mendrix: nothing was changed: ";
    for (size_t index = 0; index < readOnly.size(); ++index)
        std::cerr << (index == 0 ? "" : ", ") << "drive " << readOnly[index];
    std::cerr << (readOnly.size() == 1 ? " is" : " are") << " mounted read-only, and a removal must write to it.\n"
              << kReadOnlyAdvice;
    return 2;
}

// What an entry of the host is, for naming it.
const char* KindOfEntry(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    return "a file";
}

// A message when the place of one of the run's own files is taken by an entry that the run must
// not put its file in place of (a device, a pipe, a link, whether it leads anywhere or not), or
// that is not a folder where the quarantine must be one; empty when the place is free or holds
// what the run may use.
std::string OwnPlaceTakenBy(const OwnFile& file, const RunOptions& options) {
    // The quarantine folder is the run's only when the run keeps or restores files.
    if (file.folder && !options.Quarantine && options.RestoreId.empty()) return {};
    struct stat entry {};
    if (::lstat(file.hostPath.c_str(), &entry) != 0) return {};
    if (file.folder ? S_ISDIR(entry.st_mode) : S_ISREG(entry.st_mode)) return {};
    const bool log = !file.folder && file.windowsPath == options.LogFileName;
    const char* role = file.folder ? "the quarantine folder" : log ? "the log" : "the report";
    const char* option = file.folder ? "/QUARANTINE=" : log ? "/LOG=" : "/REPORT=";
    return file.hostPath.string() + " is " + KindOfEntry(entry.st_mode) + ", and " + role + " must be " +
           (file.folder ? "a folder" : "a regular file") +
           " of the run's own: it never replaces anything else and never follows a link.\nGive " + option + " " +
           (file.folder ? "a folder (a missing one is created)" : "a file name (an existing file is replaced)") +
           " of this host.\n";
}

// A path of the run's own files as the person gave it (the run reads its switches in upper case).
std::string ShownOnTheHost(const std::string& windowsPath) {
    const std::filesystem::path host = win32::HostPathOf(windowsPath);
    return host.empty() ? windowsPath : host.string();
}

}  // namespace

RunOptions SwitchesAsWritten(const std::string& commandLine) {
    RunOptions options = DefaultRunOptions(Threat());
    std::string line = commandLine;
    ReadCommandLineAsWritten(line.data(), options, Threat());
    return options;
}

std::vector<OwnFile> OwnFilesOnTheHost(const RunOptions& asWritten, const std::filesystem::path& currentDirectory) {
    std::vector<OwnFile> files;
    auto add = [&](const std::string& value, bool folder) {
        if (!win32::NamesHostPlace(value)) return;
        std::filesystem::path host = value.starts_with('/') ? std::filesystem::path(value) : currentDirectory / value;
        files.push_back(OwnFile{value, host.lexically_normal(), folder});
    };
    add(asWritten.LogFileName, false);
    if (!asWritten.ReportFileName.empty()) add(asWritten.ReportFileName, false);
    add(QuarantineFolderOf(asWritten), true);
    return files;
}

std::optional<int> PrepareOfflineRun(const std::string& commandLine) {
    OfflineSystem = 1;
    const RunOptions options = SwitchesAsWritten(commandLine);
    if (std::optional<int> refused = RefuseChangesToReadOnlyDrives(options)) return refused;
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    const std::vector<OwnFile> files = OwnFilesOnTheHost(options, here);
    if (error && std::any_of(files.begin(), files.end(), [](const OwnFile& file) { return file.hostPath.is_relative(); })) {
        std::cerr << "mendrix: nothing was done: the current folder cannot be found (" << error.message()
                  << "); it was removed or moved after it was entered.\nRun mendrix from a folder that exists, or "
                     "give /LOG=, /REPORT= and /QUARANTINE= absolute paths of this host.\n";
        return 2;
    }
    for (const OwnFile& file : files) {
        if (std::string taken = OwnPlaceTakenBy(file, options); !taken.empty()) {
            std::cerr << "mendrix: nothing was done: " << taken;
            return 2;
        }
        std::string problem = win32::GrantHostPlace(file.windowsPath, file.hostPath, file.folder);
        if (!problem.empty()) {
            std::cerr << "mendrix: " << problem << ".\nGive a place outside the Windows drive"
                      << (file.windowsPath == Threat().DefaultLogFileName
                              ? ", or run mendrix from a folder outside it, for its log, report and quarantine.\n"
                              : " for the program's own files.\n");
            return 2;
        }
        Granted().push_back(file);
    }
    win32::SendJournalTo(TellOfRecordedEvent);
    return std::nullopt;
}

void TellOfOfflineLogFailure() {
    const std::string& name = FailedLogFileName();
    if (name.empty()) return;
    std::cerr << "mendrix: "
              << ErrorText(("the log " + ShownOnTheHost(name) + " could not be created").c_str(), LogCreationError())
              << "; the run went on without it. Give /LOG= a file in a folder that exists and can be written.\n";
}

void TellOfOfflineReportFailure(const std::string& report, DWORD error) {
    std::cerr << "mendrix: " << ErrorText(("the report " + ShownOnTheHost(report) + " could not be written").c_str(), error)
              << ". Check that its folder exists and can be written, and give /REPORT= a name that no folder, link or "
                 "other entry that is not a file takes.\n";
}
