#include <string>

#include "app/Log.h"
#include "app/Outcome.h"
#include "app/RemovalState.h"
#include "app/ReportLines.h"
#include "app/VersionText.h"
#include "definition/ThreatDefinition.h"
#include "framework/Application.h"
#include "hardening/UnpatchedFile.h"
#include "platform/Platform.h"

namespace {

const char kSystemRestoreReminder[] =
    "The tool has detected that you are running Windows ME\nand the System Restore option is currently "
    "disabled.\n\nTo enable the System Restore option:\n - Press Ok to exit the removal tool.\n - Close all "
    "programs.\n - Right-click My Computer on the Windows desktop, and then click Properties.\n - Click the "
    "Performance tab -> File System -> Troubleshooting tab.\n - Uncheck Disable System Restore, click OK, "
    "and then click Close.\n - Click Yes to restart.";

// The reminder follows a run on Windows ME whose System Restore is off: it tells how to turn it
// back on. A value that cannot be read says nothing either way, so no reminder.
void RemindOfSystemRestore() {
    if (SilentMode || Threat().MERestoreCheck != 1 || PlatformFlags.IsWinME != 1) return;
    char value[kRegistryStringBufferSize] = {};
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VxD\\VxDMon", "SystemRestore",
                           value) &&
        value[0] != 'Y')
        AppMessageBox(kSystemRestoreReminder, MB_ICONINFORMATION);
}

void ShowAdvice(int vulnerable) {
    const ThreatDefinition& threat = Threat();
    if (threat.AdviceText == nullptr) return;
    bool checkConfigured = threat.UnpatchedFilePath != nullptr && threat.UnpatchedFileMinTimeStamp != 0;
    if (checkConfigured ? !vulnerable : SilentMode) return;
    if (threat.AdviceLink == nullptr) {
        AppMessageBox(threat.AdviceText, MB_ICONWARNING);
    } else if (AppMessageBox(threat.AdviceText, MB_YESNO | MB_ICONWARNING) == IDYES) {
        ShellExecuteA(GetActiveWindow(), "open", threat.AdviceLink, nullptr, nullptr, SW_SHOWNORMAL);
    }
}

}  // namespace

void ShowSummaryTail(HWND owner, UINT summaryIcon) {
    if (SilentMode) {
        LogOnly("\r\nThe tool was executed in silent mode.\r\n");
    } else {
        std::string caption = GetProductCaption();
        MessageBoxA(owner, SummaryText.c_str(), caption.c_str(), MB_OK | (CancelRequested ? MB_ICONWARNING : summaryIcon));
    }
    RemindOfSystemRestore();
    if (NoFileScan) LogOnly("\r\nNo files were scanned by the tool...");

    const ThreatDefinition& threat = Threat();
    int vulnerable = 0;
    if (threat.UnpatchedFilePath != nullptr && threat.UnpatchedFileMinTimeStamp != 0 && threat.AdviceText != nullptr) {
        if (NoVulnCheck)
            LogOnly("The vulnerability assessment has been skipped.");
        else
            vulnerable = IsFileUnpatched();
    }
    ShowAdvice(vulnerable);
}
