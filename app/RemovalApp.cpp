#include "app/RemovalApp.h"

#include <cstdio>

#include "app/Outcome.h"
#include "app/RemovalDlg.h"
#include "app/RemovalState.h"
#include "app/RunOptions.h"
#include "app/RunReport.h"
#include "app/Shortfalls.h"
#include "definition/ThreatDefinition.h"

namespace {

const char kSemaphoreName[] = "TheMendrixSemaphore";

// Another run holds the computer, so this one does not take place. A run that answers with its
// exit code (/DETECT, /RESTORE=) has neither found nor restored anything, and a report asked for
// says why it holds nothing; the log, which may be the other run's, is left alone.
void AnswerForRunRefusedForAnotherRun() {
    NoteAnotherRunHeld();
    RunOptions options = DefaultRunOptions(Threat());
    ReadProcessCommandLine(options, Threat());
    if (options.DetectOnly || options.HasRestore) RunExitCode = kRunIncomplete;
    if (options.ReportFileName.empty()) return;
    ExpandPathVariables(options.ReportFileName);
    MarkRunStart();
    RunFacts facts;
    facts.Refusal = kRefusedAnotherRun;
    WriteRunReport(options, facts);
}

}  // namespace

BOOL CRemovalApp::InitInstance() {
    // Dialogs get the three-dimensional look from the system: the program is marked for
    // Windows 4.0, so no control library needs enabling.
    Semaphore = CreateSemaphoreA(nullptr, 1, 1, kSemaphoreName);
    if (Semaphore == nullptr) {
        MessageBoxA(nullptr, "Couldn't create TheMendrixSemaphore, exiting!", nullptr, MB_ICONWARNING);
        return FALSE;
    }
    if (WaitForSingleObject(Semaphore, 0) == WAIT_TIMEOUT) {
        // Before the box, which may wait for a person who is not there (a start-up script's run).
        AnswerForRunRefusedForAnotherRun();
        MessageBoxA(nullptr, "Only one Mendrix running at a time please, exiting!", nullptr, MB_ICONWARNING);
        CloseHandle(Semaphore);
        Semaphore = nullptr;
        return FALSE;
    }
    CRemovalDlg dialog;
    SetMainDialog(&dialog);
    if (dialog.DoModal() == kDialogNotShown) ReportNoMainWindow();
    SetMainDialog(nullptr);
    return FALSE;
}

// The run lives in the main window: without it nothing ran and no log was written, so the program
// says so where a script or a person starting it sees it, and ends with the code of a run that
// could not finish rather than that of one that went well.
void CRemovalApp::ReportNoMainWindow() {
    const DWORD error = GetLastError();
    std::fprintf(stderr,
                 "%s: the main window could not be created (error %lu), so nothing was done and no log was "
                 "written. Run the program in a session that can show windows (a desktop, or a display "
                 "under Wine).\n",
                 Title().c_str(), static_cast<unsigned long>(error));
    RunExitCode = kRunIncomplete;
}

int CRemovalApp::ExitInstance() {
    if (Semaphore != nullptr) {
        ReleaseSemaphore(Semaphore, 1, nullptr);
        CloseHandle(Semaphore);
        Semaphore = nullptr;
    }
    return RunExitCode;
}
