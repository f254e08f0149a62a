// Drives Mendrix.exe's windows as a person would, from another process of the same Wine session:
// finds each window by its class and caption, reads its controls, clicks its buttons and asks the
// test script for a screenshot where a person would look. Prints what it checked and exits 0, or
// prints what it found instead and exits 1.
//   WindowDriver.exe SCENARIO SHOT_FOLDER
// SCENARIO: cancel (licence, About twice, Start, two fast Cancels, No, Escape, Yes, the summary),
// escape (Escape while the main window waits for Start), nocancel (/NOCANCEL: Cancel disabled
// before and during the run).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const char kCaption[] = "Mendrix Tolvane Removal Tool 1.0.3";
const char kQuestion[] = "It is important to scan all the files.";
const char kDialogClass[] = "#32770";
constexpr int kStart = 1000;
constexpr int kStatus = 1001;
constexpr int kAbout = 1002;
constexpr int kLegal = 1012;
constexpr int kLicenceText = 1013;
constexpr int kAboutMenuCommand = 16;

std::string shotFolder;

[[noreturn]] void Fail(const std::string& what) {
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
    ExitProcess(1);
}

void Note(const std::string& what) {
    std::printf("ok: %s\n", what.c_str());
    std::fflush(stdout);
}

// The text of a window of another process as the system keeps it: answered without a message,
// so a window whose thread is busy (the run between two message pumps) does not hold it up.
std::string TextOf(HWND window) {
    char text[1024] = {};
    int length = GetWindowTextA(window, text, sizeof text);
    return std::string(text, static_cast<size_t>(length > 0 ? length : 0));
}

// An edit control keeps its text itself: it has to be asked with WM_GETTEXT.
std::string EditTextOf(HWND edit) {
    static char text[16384];
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(edit, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 10000,
                             &length))
        Fail("the edit control did not answer WM_GETTEXT");
    return std::string(text, length);
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The visible dialog windows whose caption is `caption` and that `match` accepts.
std::vector<HWND> Dialogs(const std::string& caption, const std::function<bool(HWND)>& match) {
    struct Search {
        std::vector<HWND> windows;
    } search;
    EnumWindows(
        [](HWND window, LPARAM found) {
            if (IsWindowVisible(window)) reinterpret_cast<Search*>(found)->windows.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    std::vector<HWND> matching;
    for (HWND window : search.windows) {
        char text[256] = {};
        GetWindowTextA(window, text, sizeof text);
        if (ClassOf(window) == kDialogClass && caption == text && match(window)) matching.push_back(window);
    }
    return matching;
}

HWND WaitForDialog(const std::string& caption, const std::function<bool(HWND)>& match, const std::string& what,
                   int seconds = 120) {
    for (int tenth = 0; tenth < seconds * 10; ++tenth) {
        std::vector<HWND> found = Dialogs(caption, match);
        if (!found.empty()) return found.front();
        Sleep(100);
    }
    Fail("no " + what + " appeared");
}

bool HasControl(HWND dialog, int id) { return GetDlgItem(dialog, id) != nullptr; }

// A message box: a dialog with a static text that holds `text`.
bool ShowsText(HWND dialog, const std::string& text) {
    for (HWND child : Children(dialog))
        if (ClassOf(child) == "Static" && TextOf(child).find(text) != std::string::npos) return true;
    return false;
}

HWND MainWindow() {
    return WaitForDialog(kCaption, [](HWND window) { return HasControl(window, kStart); }, "main window");
}

HWND QuestionBox() {
    return WaitForDialog(kCaption, [](HWND window) { return ShowsText(window, kQuestion); }, "confirmation box");
}

HWND SummaryBox() {
    return WaitForDialog(
        kCaption, [](HWND window) { return !HasControl(window, kStart) && ShowsText(window, "Tolvane"); },
        "summary box", 600);
}

size_t QuestionBoxCount() {
    return Dialogs(kCaption, [](HWND window) { return ShowsText(window, kQuestion); }).size();
}

// The key goes to a control of the dialog; the dialog's message loop (or the walk's pump) turns
// Escape into Cancel.
void PressEscape(HWND dialog) {
    HWND control = GetDlgItem(dialog, IDCANCEL);
    PostMessageA(control, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageA(control, WM_KEYUP, VK_ESCAPE, 0xC0010001);
}

void Click(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button == nullptr) Fail("no button " + std::to_string(id));
    PostMessageA(button, BM_CLICK, 0, 0);
}

void Expect(bool condition, const std::string& what) {
    if (!condition) Fail(what);
    Note(what);
}

void ExpectText(HWND dialog, int id, const std::string& expected, const std::string& control) {
    std::string actual = TextOf(GetDlgItem(dialog, id));
    if (actual != expected) Fail(control + " reads \"" + actual + "\", not \"" + expected + "\"");
    Note(control + " reads \"" + expected + "\"");
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// Waits until the status line shows a file path different from `previous`.
std::string WaitForNewFile(HWND main, const std::string& previous) {
    for (int tenth = 0; tenth < 1200; ++tenth) {
        std::string status = TextOf(GetDlgItem(main, kStatus));
        if (status.size() > 3 && status[1] == ':' && status != previous) return status;
        Sleep(100);
    }
    Fail("the status line showed no new file (last: \"" + previous + "\")");
}

// The pixels of a message box's icon that are the yellow of the warning triangle, read from the
// screen as a person sees them.
int YellowPixelsOfIcon(HWND box) {
    HWND icon = nullptr;
    for (HWND child : Children(box))
        if (ClassOf(child) == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) icon = child;
    if (icon == nullptr) Fail("the box shows no icon");
    RECT area;
    GetWindowRect(icon, &area);
    HDC screen = GetDC(nullptr);
    int yellow = 0;
    for (LONG y = area.top; y < area.bottom; ++y) {
        for (LONG x = area.left; x < area.right; ++x) {
            COLORREF pixel = GetPixel(screen, x, y);
            if (GetRValue(pixel) > 180 && GetGValue(pixel) > 150 && GetBValue(pixel) < 100) ++yellow;
        }
    }
    ReleaseDC(nullptr, screen);
    return yellow;
}

// Asks the test script for a picture of the screen and waits until it is taken.
void Screenshot(const std::string& name) {
    std::string request = shotFolder + "\\" + name + ".request";
    std::string done = shotFolder + "\\" + name + ".done";
    DeleteFileA(done.c_str());
    HANDLE file = CreateFileA(request.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("cannot ask for the screenshot " + name);
    CloseHandle(file);
    for (int tenth = 0; tenth < 300; ++tenth) {
        if (GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES) return;
        Sleep(100);
    }
    Fail("the screenshot " + name + " was not taken");
}

// The licence: its text from the beginning, nothing selected; then "I Accept".
void AcceptLicence(bool screenshot = false) {
    std::string caption = std::string(kCaption) + " EULA";
    HWND licence = WaitForDialog(caption, [](HWND window) { return HasControl(window, kLicenceText); }, "licence");
    HWND text = GetDlgItem(licence, kLicenceText);
    Expect(EditTextOf(text).rfind("MENDRIX TOLVANE REMOVAL TOOL\r\n", 0) == 0, "the licence text is in its edit control");
    Sleep(500);
    // The selection comes back in the result, which needs no pointer into this process.
    LRESULT selection = SendMessageA(text, EM_GETSEL, 0, 0);
    Expect(LOWORD(selection) == HIWORD(selection), "nothing of the licence is selected");
    LRESULT firstLine = SendMessageA(text, EM_GETFIRSTVISIBLELINE, 0, 0);
    if (firstLine != 0) Fail("the licence is shown from line " + std::to_string(firstLine) + ", not its first");
    Note("the licence is shown from its first line");
    ExpectText(licence, IDOK, "I &Accept", "the accept button");
    if (screenshot) Screenshot("licence");
    Click(licence, IDOK);
}

void CloseAbout(const std::string& how) {
    HWND about = WaitForDialog("About...", [](HWND window) { return HasControl(window, kLegal); }, "About box " + how);
    Note("About box shown " + how);
    HWND product = nullptr;
    for (HWND child : Children(about))
        if (GetDlgCtrlID(child) == 0xFFFF || GetDlgCtrlID(child) == -1) product = child;
    if (product == nullptr || TextOf(product) != kCaption) Fail("the About box does not show the product caption");
    Expect(TextOf(GetDlgItem(about, kLegal)).find("Mendrix") != std::string::npos, "the About box shows the copyright");
    Click(about, IDOK);
    for (int tenth = 0; tenth < 100 && IsWindow(about); ++tenth) Sleep(100);
    Expect(!IsWindow(about), "OK closes the About box");
}

void Cancel() {
    AcceptLicence(true);
    HWND main = MainWindow();
    ExpectText(main, IDCANCEL, "&Close", "Cancel before a run");
    ExpectText(main, kStatus, "", "the status line before a run");
    Expect(Enabled(main, kStart) && Enabled(main, IDCANCEL), "Start and Cancel are enabled before a run");

    Click(main, kAbout);
    CloseAbout("from its button");
    PostMessageA(main, WM_SYSCOMMAND, kAboutMenuCommand, 0);
    CloseAbout("from the system menu");

    Click(main, kStart);
    std::string first = WaitForNewFile(main, "");
    std::string second = WaitForNewFile(main, first);
    Note("the status line follows the walk: \"" + first + "\", then \"" + second + "\"");
    ExpectText(main, IDCANCEL, "&Cancel", "Cancel during the run");
    Expect(!Enabled(main, kStart), "Start is disabled during the run");
    Screenshot("walk");

    Click(main, IDCANCEL);
    Click(main, IDCANCEL);
    HWND question = QuestionBox();
    Sleep(1500);
    Expect(QuestionBoxCount() == 1, "two fast clicks on Cancel open one confirmation box");
    Click(question, IDNO);
    std::string after = WaitForNewFile(main, TextOf(GetDlgItem(main, kStatus)));
    Note("No lets the walk go on: \"" + after + "\"");

    PressEscape(main);
    Click(QuestionBox(), IDYES);
    HWND summary = SummaryBox();
    Sleep(500);
    Expect(YellowPixelsOfIcon(summary) > 50, "the summary of a cancelled scan shows the warning icon");
    Screenshot("summary");
    Click(summary, IDOK);
}

void Escape() {
    AcceptLicence();
    HWND main = MainWindow();
    PressEscape(main);
    for (int tenth = 0; tenth < 300 && IsWindow(main); ++tenth) Sleep(100);
    Expect(!IsWindow(main), "Escape closes the main window before Start");
}

void NoCancel() {
    AcceptLicence();
    HWND main = MainWindow();
    Expect(!Enabled(main, IDCANCEL), "under /NOCANCEL Cancel is disabled before a run");
    Click(main, kStart);
    HWND summary = SummaryBox();
    // The run is still in progress while its summary is shown.
    ExpectText(main, IDCANCEL, "&Cancel", "Cancel during the run");
    Expect(!Enabled(main, IDCANCEL), "under /NOCANCEL Cancel stays disabled during the run");
    Sleep(500);
    Expect(YellowPixelsOfIcon(summary) == 0, "the summary of a clean machine shows no warning icon");
    Click(summary, IDOK);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) Fail("usage: WindowDriver.exe cancel|escape|nocancel SHOT_FOLDER");
    shotFolder = argv[2];
    std::string scenario = argv[1];
    if (scenario == "cancel") {
        Cancel();
    } else if (scenario == "escape") {
        Escape();
    } else if (scenario == "nocancel") {
        NoCancel();
    } else {
        Fail("unknown scenario " + scenario);
    }
    return 0;
}
