// The application object of a dialog-based program: the program constructs exactly one, and the
// entry point runs it (InitInstance, then ExitInstance, whose result is the exit code).
#pragma once

#include <string>

#include "win32api.h"

class CDialog;

class CApplication {
public:
    CApplication();
    virtual ~CApplication();
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // Returns FALSE to end the program after it returns.
    virtual BOOL InitInstance() = 0;
    virtual int ExitInstance() { return 0; }

    CDialog* MainDialog() const { return mainDialog_; }
    void SetMainDialog(CDialog* dialog) { mainDialog_ = dialog; }

    // The program file's name without its extension: the caption of the program's plain boxes.
    std::string Title() const;

private:
    CDialog* mainDialog_ = nullptr;
};

// The one application object, or null before it is constructed.
CApplication* TheApplication();

// Runs the application object; the result is the process exit code.
int RunApplication();

// A message box owned by the main dialog (if any) with the application's title as its caption.
int AppMessageBox(const char* text, UINT type);
