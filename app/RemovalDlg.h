// The main window: banner, status line, Start, Cancel and About; and the removal run it drives.
#pragma once

#include <string>

#include "app/Outcome.h"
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
    void ReadCommandLine();
    void PublishProcessOptions();
    void ShowAbout();
    bool SystemRestoreAllowsRun(RunFacts& facts);
    void RunFoundTest();
    void CloseRun(const RunFacts& facts);

    int RunGuard = 0;
    RunOptions options_;
    std::string StatusText;
    CButton CancelButton;
};
