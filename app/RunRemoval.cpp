// The removal run: its gates, then every phase in a fixed order, then the summary. The phases own
// their work and report through the log and the counters; this driver owns the order.
#include <cstring>
#include <string>

#include "app/Findings.h"
#include "app/Log.h"
#include "app/RemovalDlg.h"
#include "app/RemovalState.h"
#include "app/ReportLines.h"
#include "app/Shortfalls.h"
#include "app/RunReport.h"
#include "app/VersionText.h"
#include "definition/ThreatDefinition.h"
#include "files/FileDeletion.h"
#include "files/FileProtectionRepair.h"
#include "files/Quarantine.h"
#include "files/QuarantineRestore.h"
#include "framework/Application.h"
#include "hardening/Accounts.h"
#include "hardening/HostsFile.h"
#include "hardening/ShareSecurity.h"
#include "platform/ApiTable.h"
#include "platform/Platform.h"
#include "platform/Privileges.h"
#include "processes/FileHolders.h"
#include "processes/ServiceRemoval.h"
#include "registry/HiveSaving.h"
#include "registry/RunRegistryFixes.h"

namespace {

const char kSystemRestorePrompt[] =
    "The tool has detected that you are running Windows ME\nand the System Restore option is currently "
    "enabled.\n\nIf the computer is infected with the threat,\nthen it is possible that the threat could be "
    "backed up in\nthe _RESTORE folder. By default, Windows prevents System\nRestore from being modified by "
    "outside programs.\nBecause of this, any threat removal attempts made by the tool will fail.\nTo work "
    "around this, you must disable System Restore, and restart\nthe computer. To disable System Restore:\n"
    " - Press CANCEL to exit the removal tool.\n - Close all programs.\n - Right-click My Computer on the "
    "Windows desktop, and then click Properties.\n - Click the Performance tab -> File System -> "
    "Troubleshooting tab.\n - Check Disable System Restore, click OK, and then click Close.\n - Click Yes to "
    "restart.\n - Run the removal tool again.\n\nIf you still wish to run the tool with the enabled System "
    "Restore,\npress OK. The threat removal result might be unsuccessful in this case.";

const char* BootModeSentence(int required) {
    switch (required) {
        case 0: return " must be executed from NORMAL boot mode only.\n";
        case 1: return " must be executed from SAFE boot mode only.\n";
        default: return " must be executed from SAFE WITH NETWORK boot mode only.\n";
    }
}

void BlankLogLine() {
    MessageBuffer[0] = '\0';
    WriteLogLine();
}

// The NT family needs an administrator's rights and the debug privilege; Windows 9x has no rights
// to check.
bool RightsAllowRun() {
    if (!PlatformFlags.IsNT) return true;
    SetStatusText("verifying privileges");
    DWORD isAdministrator = 0;
    IsAdministrator(&isAdministrator);
    if (isAdministrator != 0 && EnableDebugPrivilege()) return true;
    Report("You do not have Administrator rights to run the tool.");
    Report("Please contact your Network Administrator for more information.");
    return false;
}

}  // namespace

void CRemovalDlg::RunRemoval() {
    const ThreatDefinition& threat = Threat();
    RunFacts facts;
    facts.FixShares = options_.FixShares;
    facts.DelAdmin = options_.DelAdmin;
    facts.NoSilentReboot = options_.NoSilentReboot;

    EnableItem(IDC_START, false);
    CancelButton.SetWindowText("&Cancel");
    UpdateData(TRUE);
    MarkRunStart();

    if (!CheckBootMode(threat.RequiredBootMode)) {
        facts.Refusal = kRefusedBootMode;
        if (!SilentMode) {
            std::string text = GetProductCaption() + BootModeSentence(threat.RequiredBootMode);
            AppMessageBox(text.c_str(), MB_ICONWARNING);
        }
        CloseRun(facts);
        return;
    }

    if (RunGuard) return;
    RunGuard = 1;

    AllocateRunBuffers();

    SetStatusText("creating log file");
    CreateLogFile(options_.LogFileName.c_str());

    SetStatusText("identifying platforms");
    IdentifyPlatform();
    MaxPathLength = PlatformFlags.IsNT ? 32767 : 260;

    if (!LoadApiTable()) {
        FormatMessageLine("%s", "\r\nLoading APIs fails.");
        ReportLine();
        facts.Refusal = kRefusedApis;
        CloseRun(facts);
        return;
    }

    if (!SystemRestoreAllowsRun(facts)) {
        facts.Refusal = kRefusedSystemRestore;
        CloseRun(facts);
        return;
    }

    if (!RightsAllowRun()) {
        facts.Refusal = kRefusedRights;
        ShowSummaryTail(GetSafeHwnd(), MB_ICONERROR);
        CloseRun(facts);
        return;
    }

    // A run that may change nothing restores nothing either.
    if (options_.HasRestore && !DetectOnly) {
        RunRestore(facts);
        return;
    }
    if (options_.Quarantine && !DetectOnly) OpenRunQuarantine();

    if (!DetectOnly) RemoveThreatServices(kStopServiceAction);
    if (RemovalCounters.StoppedServices != 0) BlankLogLine();
    if (TerminateThreatProcesses()) BlankLogLine();
    if (!DetectOnly) RemoveThreatServices(kDeleteServiceAction);
    if (RemovalCounters.RemovedServices != 0) BlankLogLine();

    if (options_.FixRegistry && threat.RegistryBeforeScan) RunRegistryFixes();

    FoundFileList.Clear();
    RetryDeleteList.Clear();
    if (!NoFileScan) {
        ScanAllDrives();
        DeleteListedFiles();
    }
    // The clean-up around found files (classes, referring values, folders), the listed folders, the
    // accounts and the shares cannot stop short of their change, so a run that only finds leaves
    // them out, and the shell keeps running.
    if (!DetectOnly) {
        if (FoundFileList.Count() != 0) CleanUpFoundFiles();
        RemoveListedDirectories(threat.DirectoryTables[0]);
        if (PlatformFlags.Is9x && threat.ShellRestart) RestartShell();
    }

    RunFoundTest();
    if (ThreatFound) {
        SetStatusText("Performing post-scanning operations.");
        if (options_.FixRegistry && threat.RegistryAfterScan) RunRegistryFixes();
        if (!DetectOnly) {
            RemoveListedDirectories(threat.DirectoryTables[1]);
            HardenAccountsAndShares(facts);
        }
    }
    if (DetectOnly) {
        if (ThreatFound) FindFileProtectionPatchOnly();
    } else if ((ThreatFound || FileProtectionRepairInterrupted()) &&
               RepairFileProtectionDll() == kProtectionRepaired) {
        RebootNeeded = 1;
    }
    if (RetryDeleteList.Count() != 0) RetryDeletions(RetryDeleteList);
    // The clean-up around found files fixes entries too: all are saved before the summary counts them.
    if (!DetectOnly) SaveFixedEntries();

    UINT summaryIcon = DetectOnly ? ReportDetectionOutcome() : ReportOutcome(facts);
    if (DetectOnly) RunExitCode = AnythingFound() ? 1 : (CancelRequested || RunFellShort() ? kRunIncomplete : 0);
    ShowSummaryTail(GetSafeHwnd(), summaryIcon);
    CloseRun(facts);
}

bool CRemovalDlg::SystemRestoreAllowsRun(RunFacts& facts) {
    SetStatusText("checking system restore");
    if (SilentMode || Threat().MERestoreCheck != 1 || PlatformFlags.IsWinME != 1) return true;
    char value[kRegistryStringBufferSize] = {};
    if (!ReadRegistryString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VxD\\VxDMon", "SystemRestore",
                            value) ||
        value[0] != 'Y')
        return true;
    facts.MERestoreEnabled = 1;
    return AppMessageBox(kSystemRestorePrompt, MB_OKCANCEL) != IDCANCEL;
}

void CRemovalDlg::RunFoundTest() {
    const RemovalCounterSet& counters = RemovalCounters;
    long long found = static_cast<long long>(RetryDeleteList.Count()) + counters.TerminatedProcesses +
                      counters.RepairedFiles + counters.DeletedFiles + counters.PendingDeletions +
                      counters.UndeletableFiles + FoundCounters.Processes + FoundCounters.Files;
    if (found == 0) return;
    ThreatFound = 1;
    if (PlatformFlags.IsNT) CleanSystemHostsFile();
    BlankLogLine();
}

void CRemovalDlg::HardenAccountsAndShares(RunFacts& facts) {
    const bool sharesAsked = options_.FixShares || options_.DelAdmin;
    if (PlatformFlags.IsNT) {
        RemoveListedGroupMembers();
        DisableListedAccounts();
        if (sharesAsked) SecureSharesNT(&facts.SharesFound, &facts.SharesSecured, options_.FixShares, options_.DelAdmin);
    } else if (sharesAsked) {
        SecureShares9x(&facts.SharesFound, &facts.SharesSecured, options_.ReadWritePassword.c_str(),
                       options_.ReadOnlyPassword.c_str(), options_.FixShares, options_.DelAdmin);
    }
}

void CRemovalDlg::OpenRunQuarantine() {
    if (OpenQuarantine(QuarantineFolderOf(options_))) return;
    Report("The quarantine cannot be used: %s.", QuarantineProblem().c_str());
    Report("No threat file will be deleted. Give a folder that can be written with /QUARANTINE=<folder>.");
    BlankLogLine();
}

void CRemovalDlg::RunRestore(const RunFacts& facts) {
    SetStatusText("restoring files from the quarantine");
    bool restored = RestoreFromQuarantine(QuarantineFolderOf(options_), options_.RestoreId);
    RunExitCode = restored ? 0 : kRunIncomplete;
    Report("%s", restored ? "Every file asked for was restored from the quarantine."
                          : "Not every file asked for could be restored from the quarantine; the log says why.");
    ShowSummaryTail(GetSafeHwnd(), restored ? MB_ICONINFORMATION : MB_ICONWARNING);
    CloseRun(facts);
}

void CRemovalDlg::CloseRun(const RunFacts& facts) {
    // The report is complete before a restart can end the program.
    if (!options_.ReportFileName.empty()) WriteRunReport(options_, facts);
    RestartIfNeeded(facts);
    FreeRunBuffers();
    CloseLogFile();
    UpdateData(TRUE);
    EndDialog(IDOK);
}
