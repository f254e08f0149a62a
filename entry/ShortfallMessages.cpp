#include "entry/ShortfallMessages.h"

#include <iostream>
#include <string>

#include "app/Log.h"
#include "app/RunReport.h"
#include "app/Shortfalls.h"
#include "files/Quarantine.h"
#include "framework/terminal/UnansweredDialog.h"
#include "platform/Platform.h"
#include "win32/image.h"

namespace {

// The unread entries named on standard error; the log names each.
constexpr size_t kNamedUnreadEntries = 5;

void TellOfUnreadEntries() {
    if (UnreadEntryCount() == 0) return;
    std::cerr << "mendrix: " << UnreadEntryCount()
              << " folder(s) or file(s) could not be read and were not scanned, so the threat may still be there:";
    const std::vector<std::string>& entries = UnreadEntries();
    for (size_t index = 0; index < entries.size() && index < kNamedUnreadEntries; ++index)
        std::cerr << (index == 0 ? " " : ", ") << entries[index];
    if (static_cast<size_t>(UnreadEntryCount()) > kNamedUnreadEntries) std::cerr << " and more (the log names each)";
    std::cerr << ".\nCheck that the drive is still mounted and can be read (a file system driver that stopped "
                 "leaves its folder unreadable: mount the drive again) and run mendrix again.\n";
}

void TellOfUnsavedHives() {
    for (const UnsavedHive& hive : UnsavedHives())
        std::cerr << "mendrix: the registry changes to " << hive.Key << " (" << hive.Entries
                  << " entries) could not be saved (Windows error " << hive.Error
                  << "); they are not counted as fixed.\n";
}

// The drive letter of a hive file that names a drive the run was not given ("D"), or "".
std::string MissingDriveOf(const std::string& hiveFile) {
    if (hiveFile.size() < 2 || hiveFile[1] != ':') return "";
    if (!win32::HostPathOf(hiveFile.substr(0, 2) + "\\").empty()) return "";
    return std::string(1, hiveFile[0]);
}

void TellOfUnreachedUsers() {
    for (const UnreachedUser& user : UnreachedUsers()) {
        std::cerr << "mendrix: the registry of the user " << user.Sid << " (" << user.HiveFile
                  << ") could not be loaded (Windows error " << user.Error << "), so that user's entries were not checked";
        const std::string drive = MissingDriveOf(user.HiveFile);
        if (!drive.empty() && win32::MachineIsMountedDrive()) {
            std::cerr << ": drive " << drive << ": was not given. Name the folder where it is mounted with --drive "
                      << drive << "=FOLDER and run mendrix again.\n";
        } else if (!drive.empty()) {
            std::cerr << ": drive " << drive << ": is not a drive of the image. List it in machine.json and run "
                      << "mendrix again.\n";
        } else {
            std::cerr << ". Check that the profile folder and its NTUSER.DAT are a folder and a file of the drive, "
                         "not links to elsewhere (which mendrix never follows), and run mendrix again.\n";
        }
    }
}

// A run that did nothing at all, or nothing that it was asked to. An answer to a question ("No")
// is the person's choice, not a failure, and ends with 0 as it does on Windows.
bool TellOfNothingDone() {
    if (DialogLeftUnanswered()) {
        std::cerr << "mendrix: nothing was done: standard input ended before anyone answered the program's "
                     "window. Run mendrix with /S to run without questions, or start it on a terminal and answer.\n";
        return true;
    }
    if (AnotherRunHeld()) {
        std::cerr << "mendrix: nothing was done: another run of mendrix is working on this machine. Wait for it to "
                     "end, then run mendrix again.\n";
        return true;
    }
    if (QuarantineRefusals() == 0 && QuarantineProblem().empty()) return false;
    if (QuarantineProblem().empty()) {
        std::cerr << "mendrix: " << QuarantineRefusals()
                  << " threat file(s) were left in place because the quarantine could not keep them (the log says why)";
    } else {
        std::cerr << "mendrix: the quarantine could not be used (" << QuarantineProblem() << "), so "
                  << QuarantineRefusals() << " threat file(s) were left in place";
    }
    std::cerr << ". Give /QUARANTINE= a folder that exists, can be written and has room, and run mendrix again.\n";
    return true;
}

// A run without its whole log (or report) cannot be checked afterwards; the messages that say
// which are written with the log's and the report's names. A log on the host of an offline run
// is named by TellOfOfflineLogFailure.
bool RecordOfTheRunIsMissing() {
    if (!FailedLogFileName().empty() && !OfflineSystem) {
        std::cerr << "mendrix: the log " << FailedLogFileName() << " could not be created (Windows error "
                  << LogCreationError()
                  << "); the run went on without it. Give /LOG= a file in a folder of the machine that exists and "
                     "can be written.\n";
    }
    return !FailedLogFileName().empty() || LogWriteFailed() || ReportWriteError() != 0;
}

}  // namespace

int TellOfShortfalls() {
    TellOfUnreadEntries();
    TellOfUnsavedHives();
    TellOfUnreachedUsers();
    const bool nothingDone = TellOfNothingDone();
    const bool recordMissing = RecordOfTheRunIsMissing();
    if (!UnsavedHives().empty()) return 3;
    return RunFellShort() || nothingDone || recordMissing ? 2 : 0;
}
