#include "entry/OfflineRun.h"

#include <algorithm>
#include <cctype>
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
    for (const OwnFile& file : OwnFilesOnTheHost(options, here)) {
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
    std::string shown = name;
    // The run names it in upper case; the person gave it in their own letters.
    auto sameName = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
               });
    };
    for (const OwnFile& file : Granted())
        if (!file.folder && sameName(file.windowsPath, name)) shown = file.hostPath.string();
    std::cerr << "mendrix: "
              << ErrorText(("the log " + shown + " could not be created").c_str(), LogCreationError())
              << "; the run went on without it. Give /LOG= a file in a folder that exists and can be written.\n";
}
