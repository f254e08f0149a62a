// The main window: banner, status line, Start, Cancel and About; and the removal run it drives.
#pragma once

#include <string>

#include "app/PathList.h"
#include "app/RunOptions.h"
#include "framework/Dialog.h"
#include "resources/resource.h"

// The system-menu command of the "&About..." item.
constexpr int kAboutMenuCommand = 16;

class CRemovalDlg : public CDialog {
public:
    CRemovalDlg();

    // Performs the removal run once; a second call in the same window does nothing.
    void RunRemoval();

    void SetStatus(const char* text);
    const RunOptions& Options() const { return options_; }

    PathList FoundFileList;
    PathList RetryDeleteList;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    bool OnCommand(int id) override;
    void DoDataExchange(CDataExchange* exchange) override;

private:
    // What the run driver keeps for the summary.
    struct RunLocals {
        UINT SummaryIcon = MB_ICONINFORMATION;
        int MERestoreEnabled = 0;
        int SharesFound = 0;
        int SharesSecured = 0;
        int Vulnerable = 0;
    };

    void ReadCommandLine();
    void PublishProcessOptions();
    void ShowAbout();
    bool SystemRestoreAllowsRun(RunLocals& locals);
    void RunFoundTest();
    void ReportOutcome(RunLocals& locals);
    void ShowSummaryTail(RunLocals& locals);
    void CloseRun();

    int RunGuard = 0;
    RunOptions options_;
    std::string StatusText;
    CButton CancelButton;
};
