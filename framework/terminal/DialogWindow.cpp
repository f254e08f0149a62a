// Dialogs on a terminal: the dialog's texts are printed, its buttons offered as a prompt, and a
// command typed at the prompt is handled as a click on that button. Escape and end of input are
// Cancel. On a terminal, a text that changes while the dialog is up (the status line) rewrites
// itself in place; elsewhere only the dialogs' plain lines are written.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <deque>
#include <iostream>
#include <map>
#include <string>

#include "framework/Dialog.h"
#include "framework/PathEllipsis.h"
#include "framework/terminal/TerminalTemplate.h"
#include "framework/terminal/UnansweredDialog.h"

namespace {

struct ControlState {
    TerminalControlKind kind = TerminalControlKind::Text;
    std::string text;
    bool enabled = true;
    bool visible = true;
    int checked = 0;
};

std::string WithoutAccelerator(const std::string& label) {
    std::string plain;
    for (char c : label)
        if (c != '&') plain.push_back(c);
    return plain;
}

// The letter that chooses a button: the one after "&", else the first.
char AcceleratorOf(const std::string& label) {
    size_t marker = label.find('&');
    if (marker != std::string::npos && marker + 1 < label.size()) return label[marker + 1];
    return label.empty() ? '\0' : label[0];
}

bool Matches(const std::string& typed, const std::string& label) {
    std::string plain = WithoutAccelerator(label);
    if (typed.size() == 1) return std::tolower(typed[0]) == std::tolower(AcceleratorOf(label));
    if (typed.size() != plain.size()) return false;
    for (size_t i = 0; i < typed.size(); ++i)
        if (std::tolower(typed[i]) != std::tolower(plain[i])) return false;
    return true;
}

// A text written for a Windows control ends its lines with CR LF; a terminal's lines end with LF.
std::string WithPlainLineEnds(const std::string& text) {
    std::string plain;
    for (char c : text)
        if (c != '\r') plain.push_back(c);
    return plain;
}

constexpr char kEscape = '\x1b';

// While a prompt waits on a terminal, the Escape key ends the line at once, as Enter does, so that
// Escape alone answers the prompt.
class EscapeEndsLine {
public:
    EscapeEndsLine() {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios changed = saved_;
        changed.c_cc[VEOL] = kEscape;
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &changed) == 0;
    }
    ~EscapeEndsLine() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    EscapeEndsLine(const EscapeEndsLine&) = delete;
    EscapeEndsLine& operator=(const EscapeEndsLine&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

// One answer typed at a prompt: a line, or what was typed up to and with an Escape. False at the
// end of input.
bool ReadAnswer(std::string& line) {
    line.clear();
    for (int c; (c = std::cin.get()) != std::char_traits<char>::eof();) {
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
        if (c == kEscape) return true;
    }
    return !line.empty();
}

size_t TerminalWidth() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

bool inputEndedUnanswered = false;

// Ctrl-C typed while a long operation pumps messages: a click on Cancel waiting to be handled.
volatile sig_atomic_t interruptPending = 0;

void OnInterrupt(int) { interruptPending = 1; }

}  // namespace

struct DialogWindow {
    std::string caption;
    std::map<int, ControlState> controls;
    std::deque<int> posted;
    bool ended = false;
    int result = IDCANCEL;
    bool shown = false;
    std::string progressNote;
    // Ctrl-C is Cancel from the first pumped message on; before that it ends the program as usual.
    bool catchesInterrupt = false;
    struct sigaction previousInterrupt {};

    explicit DialogWindow(UINT templateId) {
        if (const TerminalDialogTemplate* found = FindTerminalTemplate(templateId)) {
            caption = found->caption;
            for (const TerminalControl* control = found->controls; control->text != nullptr; ++control)
                controls[control->id] = ControlState{control->kind, control->text, true, control->visible, 0};
        }
    }

    void Show() {
        std::cout << "\n== " << caption << " ==\n";
        for (const auto& [id, control] : controls) {
            if (!control.visible || control.text.empty()) continue;
            if (control.kind == TerminalControlKind::Text || control.kind == TerminalControlKind::Edit)
                std::cout << WithPlainLineEnds(control.text) << "\n";
        }
        shown = true;
    }

    // Rewrites the status line in place: the text as the control shows it, then the progress
    // note, the path giving way further when both do not fit the terminal's width.
    void RewriteStatusLine(const std::string& text) const {
        std::string note = progressNote.empty() ? std::string() : "  " + progressNote;
        size_t width = TerminalWidth() - 1;
        std::string shown = note.size() < width ? FitPathEllipsis(text, width - note.size()) + note
                                                : FitPathEllipsis(text, width);
        std::cout << "\r\033[K" << shown << std::flush;
    }

    // One command from the terminal: a button's id, or IDCANCEL on Escape or at the end of input.
    int Ask() {
        if (!shown) Show();
        for (;;) {
            std::string line;
            {
                // Before the prompt appears, so that an Escape typed as soon as it shows counts.
                EscapeEndsLine escape;
                std::cout << "\n";
                for (const auto& [id, control] : controls)
                    if (control.kind == TerminalControlKind::Button && control.visible && control.enabled)
                        std::cout << "[" << WithoutAccelerator(control.text) << "] ";
                std::cout << "> " << std::flush;
                if (!ReadAnswer(line)) {
                    // Ctrl-D typed on a terminal is a person's Cancel; input that simply ran out
                    // (a pipe, /dev/null) means nobody was there to answer.
                    inputEndedUnanswered = ::isatty(STDIN_FILENO) == 0;
                    return IDCANCEL;
                }
            }
            if (line.find(kEscape) != std::string::npos) {
                std::cout << "\n";
                return IDCANCEL;
            }
            for (const auto& [id, control] : controls)
                if (control.kind == TerminalControlKind::Button && control.visible && control.enabled &&
                    Matches(line, control.text))
                    return id;
        }
    }
};

bool DialogLeftUnanswered() { return inputEndedUnanswered; }

CDialog::CDialog(UINT templateId, CDialog* parent) : templateId_(templateId), parent_(parent) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
    window_ = std::make_unique<DialogWindow>(templateId_);
    OnInitDialog();
    while (!window_->ended) {
        if (!window_->posted.empty()) {
            int id = window_->posted.front();
            window_->posted.pop_front();
            DispatchDialogCommand(*this, id);
            continue;
        }
        bool atEnd = !std::cin.good();
        DispatchDialogCommand(*this, window_->Ask());
        // Without input nobody can answer again: what Cancel left open is closed.
        if (atEnd && !window_->ended) EndDialog(IDCANCEL);
    }
    INT_PTR result = window_->result;
    if (window_->catchesInterrupt) ::sigaction(SIGINT, &window_->previousInterrupt, nullptr);
    window_.reset();
    return result;
}

void CDialog::EndDialog(int result) {
    if (!window_) return;
    window_->ended = true;
    window_->result = result;
}

void CDialog::PostCommand(int id) {
    if (window_) window_->posted.push_back(id);
}

HWND CDialog::GetSafeHwnd() const { return nullptr; }

void CDialog::SetWindowText(const char* text) {
    if (window_) window_->caption = text;
}

void CDialog::SetItemText(int id, const char* text) {
    if (!window_) return;
    ControlState& control = window_->controls[id];
    control.text = text;
    // A text that changes while the dialog is up is a status line: it rewrites itself.
    if (window_->shown && control.kind == TerminalControlKind::Text && control.visible && ::isatty(STDOUT_FILENO))
        window_->RewriteStatusLine(control.text);
}

void CDialog::SetProgressNote(const std::string& note) {
    if (window_) window_->progressNote = note;
}

std::string CDialog::GetItemText(int id) const {
    if (!window_) return {};
    auto found = window_->controls.find(id);
    return found == window_->controls.end() ? std::string() : found->second.text;
}

void CDialog::SetItemCheck(int id, int checked) {
    if (window_) window_->controls[id].checked = checked;
}

int CDialog::GetItemCheck(int id) const {
    if (!window_) return 0;
    auto found = window_->controls.find(id);
    return found == window_->controls.end() ? 0 : found->second.checked;
}

void CDialog::EnableItem(int id, bool enable) {
    if (window_) window_->controls[id].enabled = enable;
}

void CDialog::AppendSystemMenuItem(int, const char*) {
    // A terminal has no system menu; the dialog's buttons offer the same commands.
}

void CDialog::PumpOneMessage() {
    if (!window_) return;
    if (!window_->catchesInterrupt) {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        interruptPending = 0;
        ::sigaction(SIGINT, &action, &window_->previousInterrupt);
        window_->catchesInterrupt = true;
    }
    if (!interruptPending) return;
    // Ctrl-C is a click on Cancel, which a disabled Cancel button does not take.
    auto cancel = window_->controls.find(IDCANCEL);
    if (cancel == window_->controls.end() || cancel->second.enabled) DispatchDialogCommand(*this, IDCANCEL);
    // Ctrl-C typed again while Cancel was being handled is dropped, as a second click on Cancel
    // is while its confirmation is open.
    interruptPending = 0;
}

void CDialog::FitTextToControl(int, char* text) {
    std::string fitted = FitPathEllipsis(text, 78);
    fitted.copy(text, fitted.size());
    text[fitted.size()] = '\0';
}

// A terminal has no window layout, no painting, no icons and no string table.
void CDialog::StretchAbove(int, int) {}

void CDialog::SetIcon(UINT) {}

void CDialog::ShowItemFromStart(int) {}

bool CDialog::PaintIconIfMinimised(HICON) { return false; }

std::string LoadAppString(UINT) { return {}; }

HICON LoadAppIcon(UINT) { return nullptr; }
