// The end of every run: the outcome and report, the summary box or the silent-mode note, the
// reminders and advice, the restart decision, and the closing of the main window.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Log.h"
#include "app/RemovalDlg.h"
#include "app/RemovalState.h"
#include "app/VersionText.h"
#include "definition/ThreatDefinition.h"
#include "framework/Application.h"
#include "platform/Platform.h"

namespace {

// Where the unsuccessful outcome sends the user for help.
const char kKnowledgeBaseAddress[] = "https://support.mendrix.example/kb/search";

const char kSystemRestoreReminder[] =
    "The tool has detected that you are running Windows ME\nand the System Restore option is currently "
    "disabled.\n\nTo enable the System Restore option:\n - Press Ok to exit the removal tool.\n - Close all "
    "programs.\n - Right-click My Computer on the Windows desktop, and then click Properties.\n - Click the "
    "Performance tab -> File System -> Troubleshooting tab.\n - Uncheck Disable System Restore, click OK, "
    "and then click Close.\n - Click Yes to restart.";

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Report(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(MessageBuffer, kMaxLineLength + 1, format, arguments);
    va_end(arguments);
    ReportLine();
}

void LogOnly(const char* text) {
    if (!RunBuffersAllocated()) return;
    std::snprintf(MessageBuffer, kMaxLineLength + 1, "%s", text);
    WriteLogLine();
}

}  // namespace

void CRemovalDlg::ReportOutcome(RunLocals& locals) {
    const ThreatDefinition& threat = Threat();
    const RemovalCounterSet& c = RemovalCounters;
    const char* name = threat.ThreatDisplayName;
    SetStatusText("Procedure completed.");

    long long total = static_cast<long long>(c.TerminatedProcesses) + c.TerminatedThreads + c.DeletedFiles +
                      c.RepairedFiles + c.PendingDeletions + c.UndeletableFiles;
    if (total == 0) {
        if (CancelRequested == 1) {
            Report("%s has not been found on your computer, but the scan", name);
            Report("was cancelled before it finished. The threat may still be present on the machine.");
        } else {
            Report("%s has not been found on your computer.", name);
        }
        return;
    }

    if (c.UndeletableFiles != 0) {
        Report("The %s removal was unsuccessful.", name);
        if (c.UndeletableFiles >= 2) {
            Report("The tool could not delete %d %s files from your PC.", c.UndeletableFiles, name);
        } else {
            Report("The tool could not delete one %s file from your PC.", name);
        }
        if (locals.MERestoreEnabled) {
            Report("In order to be able to delete all the infected files, you");
            Report("are strongly advised to disable the System Restore option.");
            Report("You can rerun the removal tool to see the instructions on how to do it.");
            Report("If the problem persists, please contact Technical Support.");
        } else if (PlatformFlags.IsNT4) {
            Report("Please boot into VGA mode and run this tool again.");
        } else {
            Report("Please boot into Safe mode and run this tool again.");
        }
        Report("Files that could not be repaired or deleted by this tool must be removed");
        Report("manually. Check the log file for a list of files that could not be deleted.");
        Report("If you need more information to assist you in performing any of the above tasks,");
        Report("you may search our Knowledge Base at");
        Report("%s", kKnowledgeBaseAddress);
        locals.SummaryIcon = MB_ICONERROR;
    } else if (c.PendingDeletions != 0) {
        Report("The %s removal was successful.", name);
        Report("The system will delete %d %s files from your PC on next reboot.", c.PendingDeletions, name);
        locals.SummaryIcon = MB_ICONWARNING;
    } else {
        Report("%s has been successfully removed from your computer!", name);
        locals.SummaryIcon = MB_ICONINFORMATION;
    }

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
    if (options_.FixShares || options_.DelAdmin) {
        Report("The number of shares found: %d", locals.SharesFound);
        Report("The number of shares secured for administrator use only: %d", locals.SharesSecured);
    }
    if (c.RemovedGroupMembers != 0) Report("The number of group members removed: %d", c.RemovedGroupMembers);
    if (c.DisabledAccounts != 0) Report("The number of accounts disabled: %d", c.DisabledAccounts);
}

void CRemovalDlg::ShowSummaryTail(RunLocals& locals) {
    const ThreatDefinition& threat = Threat();
    if (SilentMode) {
        LogOnly("\r\nThe tool was executed in silent mode.\r\n");
    } else {
        std::string caption = GetProductCaption();
        UINT icon = CancelRequested ? MB_ICONWARNING : locals.SummaryIcon;
        MessageBoxA(GetSafeHwnd(), SummaryText.c_str(), caption.c_str(), MB_OK | icon);
    }

    // The reminder follows a run on Windows ME whose System Restore is off: it tells how to turn
    // it back on.
    if (!SilentMode && threat.MERestoreCheck == 1 && PlatformFlags.IsWinME == 1) {
        char value[kRegistryStringBufferSize] = {};
        if (ReadRegistryString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VxD\\VxDMon",
                               "SystemRestore", value) &&
            value[0] != 'Y')
            AppMessageBox(kSystemRestoreReminder, MB_ICONINFORMATION);
    }

    if (NoFileScan) LogOnly("\r\nNo files were scanned by the tool...");

    bool checkConfigured = threat.UnpatchedFilePath != nullptr && threat.UnpatchedFileMinTimeStamp != 0;
    if (threat.AdviceText != nullptr) {
        bool showAdvice = !checkConfigured && !SilentMode;
        if (checkConfigured && NoVulnCheck) {
            LogOnly("The vulnerability assessment has been skipped.");
        }
        if (showAdvice) {
            if (threat.AdviceLink == nullptr) {
                AppMessageBox(threat.AdviceText, MB_ICONWARNING);
            } else if (AppMessageBox(threat.AdviceText, MB_YESNO | MB_ICONWARNING) == IDYES) {
                ShellExecuteA(GetActiveWindow(), "open", threat.AdviceLink, nullptr, nullptr, SW_SHOWNORMAL);
            }
        }
    }
}

void CRemovalDlg::CloseRun() {
    if (RebootNeeded) {
        SetStatusText("confirming system reboot");
        bool restart = SilentMode
                           ? !options_.NoSilentReboot
                           : AppMessageBox("To clean up all remnants of the threat from your system you must reboot. "
                                           "Press OK to reboot now.\n",
                                           MB_OKCANCEL | MB_ICONWARNING) == IDOK;
        if (restart) {
            SetStatusText("initiating shutdown");
            LogOnly("\r\nThe tool initiated a system reboot.\r\n");
            if (LogFile != INVALID_HANDLE_VALUE) FlushFileBuffers(LogFile);
            ExitWindowsEx(EWX_REBOOT, 0x13);
        } else {
            LogOnly("\r\nThe system requires a reboot but was not rebooted.");
            LogOnly("To clean up all remnants of the threat from the system it must be rebooted.\r\n");
        }
    }
    FreeRunBuffers();
    CloseLogFile();
    UpdateData(TRUE);
    EndDialog(IDOK);
}
