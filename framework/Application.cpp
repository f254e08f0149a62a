#include "framework/Application.h"

#include <cstring>

#include "framework/Dialog.h"

namespace {
CApplication* theApplication = nullptr;
}

CApplication::CApplication() { theApplication = this; }

CApplication::~CApplication() {
    if (theApplication == this) theApplication = nullptr;
}

std::string CApplication::Title() const {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    std::string title(name);
    if (size_t dot = title.rfind('.'); dot != std::string::npos && dot > 0) title.erase(dot);
    return title;
}

CApplication* TheApplication() { return theApplication; }

int RunApplication() {
    CApplication* application = TheApplication();
    if (application == nullptr) return 1;
    application->InitInstance();
    return application->ExitInstance();
}

int AppMessageBox(const char* text, UINT type) {
    CApplication* application = TheApplication();
    HWND owner = application && application->MainDialog() ? application->MainDialog()->GetSafeHwnd() : nullptr;
    std::string title = application ? application->Title() : std::string();
    return MessageBoxA(owner, text, title.c_str(), type);
}
