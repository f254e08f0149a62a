// The main window's start-up, its commands and the Cancel handling during a run.
#include "app/RemovalDlg.h"

#include <cstring>
#include <string>

#include "app/AboutDlg.h"
#include "app/LicenseDlg.h"
#include "app/Log.h"
#include "app/RemovalState.h"
#include "app/VersionText.h"
#include "definition/ThreatDefinition.h"
#include "framework/Application.h"
#include "platform/Platform.h"

CRemovalDlg::CRemovalDlg()
    : CDialog(IDD_MAIN), options_(DefaultRunOptions(Threat())), ProgramIcon(LoadAppIcon(IDI_PROGRAM)) {}

void CRemovalDlg::DoDataExchange(CDataExchange* exchange) {
    DDX_Control(exchange, IDCANCEL, CancelButton);
    DDX_Text(exchange, IDC_STATUS, StatusText);
    DDX_Check(exchange, IDC_MAPPED, options_.ScanMappedDrives);
}

BOOL CRemovalDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    StretchAbove(IDC_BANNER, IDC_STATUS);
    EnableItem(IDC_START, true);
    SetItemText(IDCANCEL, "&Close");
    SetWindowText(GetProductCaption().c_str());
    std::string aboutItem = LoadAppString(IDS_ABOUT);
    if (!aboutItem.empty()) AppendSystemMenuItem(kAboutMenuCommand, aboutItem.c_str());
    SetIcon(IDI_PROGRAM);

    ReadCommandLine();
    if (!options_.Silent) {
        CLicenseDlg licence;
        if (licence.DoModal() != IDOK) ExitProcess(static_cast<UINT>(RunExitCode));
        if (options_.ShowHelp) AppMessageBox(Threat().HelpText, MB_ICONINFORMATION);
    }
    UpdateData(FALSE);

    ExpandPathVariables(options_.LogFileName);
    ExpandPathVariables(options_.ReportFileName);

    EnableItem(IDCANCEL, NoCancel == 0);
    if (options_.Silent) RunRemoval();
    if (options_.StartImmediately) PostCommand(IDC_START);
    IdentifyPlatform();
    return TRUE;
}

void CRemovalDlg::ReadCommandLine() {
    ReadProcessCommandLine(options_, Threat());
    PublishProcessOptions();
}

void CRemovalDlg::PublishProcessOptions() {
    SilentMode = options_.Silent;
    NoFileScan = options_.NoFileScan;
    NoVulnCheck = options_.NoVulnCheck;
    NoCancel = options_.NoCancel;
    DetectOnly = options_.DetectOnly;
    // Until a run under /DETECT or /RESTORE= has said what it found or restored, the result says
    // it could not: a run that never starts (the licence declined, the window closed) is no clean
    // result.
    if (DetectOnly || options_.HasRestore) RunExitCode = kRunIncomplete;
}

bool CRemovalDlg::OnCommand(int id) {
    if (id == IDC_START) {
        RunRemoval();
        return true;
    }
    if (id == IDC_ABOUT) {
        ShowAbout();
        return true;
    }
    return false;
}

bool CRemovalDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) {
    switch (message) {
        case WM_SYSCOMMAND:
            // The system keeps the lowest four bits of a menu command for itself.
            if ((wParam & ~WPARAM{0xF}) != kAboutMenuCommand) return false;
            ShowAbout();
            result = 0;
            return true;
        case WM_PAINT:
            result = 0;
            return PaintIconIfMinimised(ProgramIcon);
        case WM_QUERYDRAGICON:
            result = reinterpret_cast<INT_PTR>(ProgramIcon);
            return true;
        default:
            return false;
    }
}

void CRemovalDlg::ShowAbout() {
    CAboutDlg about(this);
    about.DoModal();
}

void CRemovalDlg::OnCancel() {
    if (RunGuard == 0) {
        EndDialog(IDCANCEL);
        return;
    }
    if (InterlockedIncrement(&CancelGate) != 0) {
        InterlockedDecrement(&CancelGate);
        return;
    }
    std::string caption = GetProductCaption();
    int answer = MessageBoxA(nullptr,
                             "It is important to scan all the files. Are you sure you want to cancel the "
                             "scanning procedure?",
                             caption.c_str(), MB_YESNO | MB_ICONQUESTION);
    if (answer == IDYES) {
        std::strcpy(MessageBuffer, "\r\nThe scanning procedure was cancelled.\r\n");
        WriteLogLine();
        CancelRequested = 1;
    }
    InterlockedDecrement(&CancelGate);
}

void CRemovalDlg::SetStatus(const char* text) {
    StatusText = text;
    UpdateData(FALSE);
}
