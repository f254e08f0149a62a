// Dialogs as windows, from the dialog templates of the program's resources.
#include <windows.h>

#include <string>

#include "framework/Dialog.h"

namespace {

// The messages whose result is the dialog procedure's own return value rather than the value it
// stores as the message result.
bool ReturnsResultDirectly(UINT message) {
    return message == WM_QUERYDRAGICON || message == WM_COMPAREITEM || message == WM_VKEYTOITEM ||
           message == WM_CHARTOITEM || (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC);
}

}  // namespace

struct DialogWindow {
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        CDialog* dialog = nullptr;
        if (message == WM_INITDIALOG) {
            dialog = reinterpret_cast<CDialog*>(lParam);
            SetWindowLongPtrA(window, DWLP_USER, lParam);
            dialog->window_->handle = window;
            return dialog->OnInitDialog();
        }
        dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrA(window, DWLP_USER));
        if (dialog == nullptr) return FALSE;
        if (message == WM_COMMAND) {
            DispatchDialogCommand(*dialog, LOWORD(wParam));
            return TRUE;
        }
        INT_PTR result = 0;
        if (dialog->OnMessage(message, wParam, lParam, result)) {
            if (ReturnsResultDirectly(message)) return result;
            SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
            return TRUE;
        }
        return FALSE;
    }

    HWND handle = nullptr;
};

CDialog::CDialog(UINT templateId, CDialog* parent) : templateId_(templateId), parent_(parent) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
    window_ = std::make_unique<DialogWindow>();
    HWND owner = parent_ != nullptr ? parent_->GetSafeHwnd() : nullptr;
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId_), owner,
                                     &DialogWindow::Procedure, reinterpret_cast<LPARAM>(this));
    window_.reset();
    return result;
}

void CDialog::EndDialog(int result) {
    if (window_ && window_->handle) ::EndDialog(window_->handle, result);
}

void CDialog::PostCommand(int id) {
    if (window_ && window_->handle) PostMessageA(window_->handle, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

HWND CDialog::GetSafeHwnd() const { return window_ ? window_->handle : nullptr; }

void CDialog::SetWindowText(const char* text) {
    if (HWND window = GetSafeHwnd()) ::SetWindowTextA(window, text);
}

void CDialog::SetItemText(int id, const char* text) {
    if (HWND window = GetSafeHwnd()) SetDlgItemTextA(window, id, text);
}

std::string CDialog::GetItemText(int id) const {
    HWND window = GetSafeHwnd();
    HWND control = window ? GetDlgItem(window, id) : nullptr;
    if (control == nullptr) return {};
    std::string text(static_cast<size_t>(GetWindowTextLengthA(control)) + 1, '\0');
    int length = GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

void CDialog::SetItemCheck(int id, int checked) {
    if (HWND window = GetSafeHwnd()) CheckDlgButton(window, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

int CDialog::GetItemCheck(int id) const {
    HWND window = GetSafeHwnd();
    return window && IsDlgButtonChecked(window, id) == BST_CHECKED;
}

void CDialog::EnableItem(int id, bool enable) {
    if (HWND window = GetSafeHwnd()) ::EnableWindow(GetDlgItem(window, id), enable);
}

void CDialog::AppendSystemMenuItem(int command, const char* text) {
    HMENU menu = GetSafeHwnd() ? GetSystemMenu(GetSafeHwnd(), FALSE) : nullptr;
    if (menu == nullptr || text == nullptr || *text == '\0') return;
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(command), text);
}

void CDialog::FitTextToControl(int id, char* text) {
    HWND window = GetSafeHwnd();
    HWND control = window ? GetDlgItem(window, id) : nullptr;
    if (control == nullptr) return;
    HDC context = GetDC(window);
    RECT area;
    GetClientRect(control, &area);
    // Measures only, and shortens the text in place with an ellipsis in the middle of the path.
    DrawTextExA(context, text, -1, &area, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_MODIFYSTRING,
                nullptr);
    ReleaseDC(window, context);
}

void CDialog::PumpOneMessage() {
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return;
    if (GetMessageA(&message, nullptr, 0, 0) && !IsDialogMessageA(GetSafeHwnd(), &message)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void CDialog::StretchAbove(int id, int anchorId) {
    HWND window = GetSafeHwnd();
    HWND control = window ? GetDlgItem(window, id) : nullptr;
    HWND anchor = window ? GetDlgItem(window, anchorId) : nullptr;
    if (control == nullptr || anchor == nullptr) return;
    RECT controlArea;
    RECT anchorArea;
    GetWindowRect(control, &controlArea);
    GetWindowRect(anchor, &anchorArea);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&controlArea), 2);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&anchorArea), 2);
    MoveWindow(control, controlArea.left, controlArea.top, anchorArea.right - controlArea.left,
               anchorArea.top - 1 - controlArea.top, TRUE);
}

void CDialog::SetIcon(UINT iconId) {
    HWND window = GetSafeHwnd();
    if (window == nullptr) return;
    HICON icon = LoadAppIcon(iconId);
    SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

// A window's status text is all the progress it shows.
void CDialog::SetProgressNote(const std::string&) {}

bool CDialog::PaintIconIfMinimised(HICON icon) {
    HWND window = GetSafeHwnd();
    if (window == nullptr || !IsIconic(window)) return false;
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    SendMessageA(window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
    RECT area;
    GetClientRect(window, &area);
    POINT origin = CentredIconOrigin(area.right - area.left, area.bottom - area.top, GetSystemMetrics(SM_CXICON),
                                     GetSystemMetrics(SM_CYICON));
    DrawIcon(context, origin.x, origin.y, icon);
    EndPaint(window, &paint);
    return true;
}

HICON LoadAppIcon(UINT id) { return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id)); }

std::string LoadAppString(UINT id) {
    char text[256] = {};
    int length = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return std::string(text, static_cast<size_t>(length > 0 ? length : 0));
}

void CDialog::ShowItemFromStart(int id) {
    HWND window = GetSafeHwnd();
    if (window == nullptr) return;
    // A start of -1 would only drop the selection and leave the caret at its end, the end of the
    // text once the dialog has selected it all on giving the control the focus; the caret goes to
    // the beginning instead, and the view follows it there.
    SendDlgItemMessageA(window, id, EM_SETSEL, 0, 0);
    SendDlgItemMessageA(window, id, EM_SCROLLCARET, 0, 0);
}
