// A run against a Windows system drive mounted on this host (a rescue system cleaning it offline):
// that Windows does not run, and the drive holds nothing of the program's own afterwards. The
// log, the report and the quarantine go to this host, by default into the current directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/RunOptions.h"
#include "win32/types.h"

// A file or folder of the run's own that lies on this host.
struct OwnFile {
    std::string windowsPath;         // as the run names it (the switch's value, or its default)
    std::filesystem::path hostPath;  // absolute
    bool folder = false;             // the quarantine, with everything in it

    bool operator==(const OwnFile&) const = default;
};

// The switches of the Windows command line `commandLine`, as the user wrote them (not upper-cased).
RunOptions SwitchesAsWritten(const std::string& commandLine);

// Which of the run's own files lie on this host, from the switches as the user wrote them: the
// log (default "Kestrom.log" in `currentDirectory`), the report and the quarantine folder, each
// whose value is a host path or a relative name. A Windows path ("C:\\mendrix.log") names a place
// of the drive, as on Windows.
std::vector<OwnFile> OwnFilesOnTheHost(const RunOptions& asWritten, const std::filesystem::path& currentDirectory);

// Makes the run an offline one for the Windows command line `commandLine`: grants it its own files
// on the host and sends the image's journal to standard output. A removal run on a drive mounted
// read-only is refused before it changes anything. Returns the exit code when the run must not
// start (its message written to standard error), otherwise nothing.
std::optional<int> PrepareOfflineRun(const std::string& commandLine);

// After the run: names the log when it could not be created, and why.
void TellOfOfflineLogFailure();
// After the run: names the report that could not be written, with the Win32 `error` that stopped it.
void TellOfOfflineReportFailure(const std::string& report, DWORD error);
