#include "app/Outcome.h"

#include "app/Log.h"
#include "app/RemovalState.h"
#include "app/ReportLines.h"
#include "app/Shortfalls.h"
#include "definition/ThreatDefinition.h"
#include "files/Quarantine.h"
#include "platform/Platform.h"

const char kKnowledgeBaseAddress[] = "https://support.mendrix.example/kb/search";

const char kRefusedBootMode[] = "boot mode";
const char kRefusedApis[] = "system functions missing";
const char kRefusedSystemRestore[] = "System Restore enabled";
const char kRefusedRights[] = "no administrator rights";
const char kRefusedAnotherRun[] = "another run in progress";

namespace {

// Where to run the tool again so that what resisted the deletion gives way.
void AdviseOnUndeletableFiles(const RunFacts& facts) {
    if (facts.MERestoreEnabled) {
        Report("In order to be able to delete all the infected files, you");
        Report("are strongly advised to disable the System Restore option.");
        Report("You can rerun the removal tool to see the instructions on how to do it.");
        Report("If the problem persists, please contact Technical Support.");
    } else if (OfflineSystem) {
        // The drive is already cleaned with its Windows stopped: what resisted is refused by the
        // drive itself, not held by a program that a start in a special mode would keep away.
        Report("Check the drive for file system errors (chkdsk /f from Windows) and run this tool again.");
    } else if (PlatformFlags.IsNT4) {
        Report("Please boot into VGA mode and run this tool again.");
    } else {
        Report("Please boot into Safe mode and run this tool again.");
    }
}

void ReportUnsuccessful(const RunFacts& facts, const char* name) {
    const RemovalCounterSet& c = RemovalCounters;
    Report("The %s removal was unsuccessful.", name);
    if (QuarantineRefusals() != 0) {
        Report("%d threat file(s) were left in place because the quarantine could not keep them;", QuarantineRefusals());
        Report("the log says why for each. Give the quarantine a folder that exists, can be written and has room");
        Report("(/QUARANTINE=<folder>), and run the tool again.");
    }
    if (c.UndeletableFiles >= 2) {
        Report("The tool could not delete %d %s files from your PC.", c.UndeletableFiles, name);
    } else if (c.UndeletableFiles == 1) {
        Report("The tool could not delete one %s file from your PC.", name);
    }
    if (c.UnrepairedFiles != 0)
        Report("The tool could not repair %d file(s) that %s changed; the log says why.", c.UnrepairedFiles, name);
    // Files the quarantine could not keep were never tried: the drive and the system are not to blame.
    if (c.UndeletableFiles > QuarantineRefusals() || c.UnrepairedFiles != 0) AdviseOnUndeletableFiles(facts);
    Report("Files that could not be repaired or deleted by this tool must be removed");
    Report("manually. Check the log file for a list of files that could not be deleted.");
    Report("If you need more information to assist you in performing any of the above tasks,");
    Report("you may search our Knowledge Base at");
    Report("%s", kKnowledgeBaseAddress);
}

void ReportCounts(const RunFacts& facts) {
    const ThreatDefinition& threat = Threat();
    const RemovalCounterSet& c = RemovalCounters;
    Report("%s", "");
    Report("Here is the report:");
    Report("%s", "");
    if (c.PendingDeletions != 0) {
        Report("%d file(s) could not be deleted.", c.PendingDeletions);
        Report("They will be deleted on next reboot.");
        Report("%s", "");
    }
    Report("The total number of the scanned files: %d", c.ScannedFiles);
    Report("The number of deleted threat files: %d", c.DeletedFiles);
    if (c.RepairedFiles != 0) Report("The number of repaired files: %d", c.RepairedFiles);
    if (c.DeletedDirectories != 0) Report("The number of directories deleted: %d", c.DeletedDirectories);
    Report("The number of threat processes terminated: %d", c.TerminatedProcesses);
    if (threat.ThreadScan) Report("The number of threat threads terminated: %d", c.TerminatedThreads);
    Report("The number of registry entries fixed: %d", c.FixedRegistryEntries);
    if (threat.ServicesEnabled) {
        if (c.StoppedServices != 0) Report("The number of threat services terminated: %d", c.StoppedServices);
        if (c.RemovedServices != 0) Report("The number of threat services removed: %d", c.RemovedServices);
    }
    if (facts.FixShares || facts.DelAdmin) {
        Report("The number of shares found: %d", facts.SharesFound);
        Report("The number of shares secured for administrator use only: %d", facts.SharesSecured);
    }
    if (c.RemovedGroupMembers != 0) Report("The number of group members removed: %d", c.RemovedGroupMembers);
    if (c.DisabledAccounts != 0) Report("The number of accounts disabled: %d", c.DisabledAccounts);
}

}  // namespace

UINT ReportNotFound() {
    const char* name = Threat().ThreatDisplayName;
    if (CancelRequested == 1) {
        Report("%s has not been found on your computer, but the scan", name);
        Report("was cancelled before it finished. The threat may still be present on the machine.");
    } else if (RunFellShort()) {
        Report("%s has not been found in what the tool could check, but the run did not cover everything.", name);
    } else {
        Report("%s has not been found on your computer.", name);
    }
    if (!RunFellShort()) return MB_ICONINFORMATION;
    ReportShortfalls();
    return MB_ICONWARNING;
}

RunOutcome OutcomeOfCounters() {
    const RemovalCounterSet& c = RemovalCounters;
    long long total = static_cast<long long>(c.TerminatedProcesses) + c.TerminatedThreads + c.DeletedFiles +
                      c.RepairedFiles + c.PendingDeletions + c.UndeletableFiles + c.UnrepairedFiles;
    if (total == 0) return RunOutcome::Clean;
    return c.UndeletableFiles != 0 || c.UnrepairedFiles != 0 ? RunOutcome::PartlyRemoved : RunOutcome::Removed;
}

UINT ReportOutcome(const RunFacts& facts) {
    const RemovalCounterSet& c = RemovalCounters;
    const char* name = Threat().ThreatDisplayName;
    SetStatusText("Procedure completed.");

    const RunOutcome outcome = OutcomeOfCounters();
    if (outcome == RunOutcome::Clean) return ReportNotFound();

    UINT icon = MB_ICONINFORMATION;
    if (outcome == RunOutcome::PartlyRemoved) {
        ReportUnsuccessful(facts, name);
        icon = MB_ICONERROR;
    } else if (RunFellShort()) {
        Report("The %s removal did not finish: what was found was removed, but the run did not cover everything.",
               name);
        icon = MB_ICONERROR;
    } else if (c.PendingDeletions != 0) {
        Report("The %s removal was successful.", name);
        Report("The system will delete %d %s files from your PC on next reboot.", c.PendingDeletions, name);
        icon = MB_ICONWARNING;
    } else {
        Report("%s has been successfully removed from your computer!", name);
    }
    ReportShortfalls();
    ReportCounts(facts);
    return icon;
}
