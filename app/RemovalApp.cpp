#include "app/RemovalApp.h"

#include "app/RemovalDlg.h"
#include "app/RemovalState.h"

namespace {
const char kSemaphoreName[] = "TheMendrixSemaphore";
}

BOOL CRemovalApp::InitInstance() {
    // Dialogs get the three-dimensional look from the system: the program is marked for
    // Windows 4.0, so no control library needs enabling.
    Semaphore = CreateSemaphoreA(nullptr, 1, 1, kSemaphoreName);
    if (Semaphore == nullptr) {
        MessageBoxA(nullptr, "Couldn't create TheMendrixSemaphore, exiting!", nullptr, MB_ICONWARNING);
        return FALSE;
    }
    if (WaitForSingleObject(Semaphore, 0) == WAIT_TIMEOUT) {
        MessageBoxA(nullptr, "Only one Mendrix running at a time please, exiting!", nullptr, MB_ICONWARNING);
        CloseHandle(Semaphore);
        Semaphore = nullptr;
        return FALSE;
    }
    CRemovalDlg dialog;
    SetMainDialog(&dialog);
    dialog.DoModal();
    SetMainDialog(nullptr);
    return FALSE;
}

int CRemovalApp::ExitInstance() {
    if (Semaphore != nullptr) {
        ReleaseSemaphore(Semaphore, 1, nullptr);
        CloseHandle(Semaphore);
        Semaphore = nullptr;
    }
    return RunExitCode;
}
