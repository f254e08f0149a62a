// Message boxes of a machine image: answered from the script in machine.json, else asked on the
// terminal, else (no terminal) answered with the default button. Every box goes to the journal.
#include "kernel32/Exports.h"
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "machine/NoCase.h"
#include "win32/user32.h"

namespace win32 {
namespace {

struct Button {
    const char* label;
    int id;
};

std::vector<Button> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
        case MB_ABORTRETRYIGNORE: return {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}};
        case MB_YESNOCANCEL: return {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}};
        case MB_YESNO: return {{"Yes", IDYES}, {"No", IDNO}};
        case MB_RETRYCANCEL: return {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}};
        default: return {{"OK", IDOK}};
    }
}

const char* IconName(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR: return "error";
        case MB_ICONQUESTION: return "question";
        case MB_ICONWARNING: return "warning";
        case MB_ICONINFORMATION: return "information";
        default: return "none";
    }
}

int ScriptedAnswer(const std::string& text) {
    auto& answers = CurrentMachine().MutableConfig().messageBoxAnswers;
    for (auto entry = answers.begin(); entry != answers.end(); ++entry) {
        if (text.find(entry->text) != std::string::npos) {
            int answer = entry->answer;
            answers.erase(entry);
            return answer;
        }
    }
    return 0;
}

int AskOnTerminal(const std::vector<Button>& buttons, size_t defaultIndex) {
    for (;;) {
        std::cout << "Answer";
        for (size_t i = 0; i < buttons.size(); ++i) std::cout << (i ? " / " : " ") << buttons[i].label;
        std::cout << " [" << buttons[defaultIndex].label << "]: " << std::flush;
        std::string line;
        if (!std::getline(std::cin, line) || line.empty()) return buttons[defaultIndex].id;
        for (const Button& button : buttons)
            if (EqualNoCase(line, button.label) || EqualNoCase(line, std::string(1, button.label[0])))
                return button.id;
    }
}

}  // namespace
}  // namespace win32

using namespace win32;

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    std::string body = text ? text : "";
    std::string title = caption ? caption : "Error";
    std::vector<Button> buttons = ButtonsOf(type);
    size_t defaultIndex = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);

    std::cout << "\n[" << title << "] (" << IconName(type) << ")\n" << body << "\n";
    int answer = ScriptedAnswer(body);
    bool scripted = answer != 0;
    if (!scripted) {
        answer = buttons.size() > 1 && ::isatty(STDIN_FILENO) ? AskOnTerminal(buttons, defaultIndex)
                                                              : buttons[defaultIndex].id;
    }
    for (const Button& button : buttons)
        if (button.id == answer) std::cout << "<" << button.label << ">\n";
    std::cout << std::flush;
    CurrentMachine().Record({{"event", "MessageBox"},
                             {"text", body},
                             {"caption", title},
                             {"icon", IconName(type)},
                             {"type", type},
                             {"answer", answer},
                             {"scripted", scripted}});
    return answer;
}

int WINAPI GetSystemMetrics(int index) {
    switch (index) {
        case SM_CLEANBOOT: return CurrentMachine().Config().bootMode;
        case SM_CXICON:
        case SM_CYICON: return 32;
        default: return 0;
    }
}

BOOL WINAPI ExitWindowsEx(UINT flags, DWORD reason) {
    CurrentMachine().Record({{"event", "ExitWindowsEx"}, {"flags", flags}, {"reason", reason}});
    return TRUE;
}

WIN32_EXPORT("USER32.DLL", MessageBoxA);
WIN32_EXPORT("USER32.DLL", GetSystemMetrics);
WIN32_EXPORT("USER32.DLL", ExitWindowsEx);
