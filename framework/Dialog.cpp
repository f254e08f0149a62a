// The parts of the dialog lifecycle that do not depend on the back-end.
#include "framework/Dialog.h"

void DispatchDialogCommand(CDialog& dialog, int id) {
    if (id == IDOK) {
        dialog.OnOK();
    } else if (id == IDCANCEL) {
        dialog.OnCancel();
    } else {
        dialog.OnCommand(id);
    }
}

POINT CentredIconOrigin(LONG clientWidth, LONG clientHeight, int iconWidth, int iconHeight) {
    return POINT{(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange{this, saveAndValidate != FALSE};
    DoDataExchange(&exchange);
    return TRUE;
}

void DDX_Text(CDataExchange* exchange, int id, std::string& value) {
    if (exchange->saveAndValidate) {
        value = exchange->dialog->GetItemText(id);
    } else {
        exchange->dialog->SetItemText(id, value.c_str());
    }
}

void DDX_Check(CDataExchange* exchange, int id, int& value) {
    if (exchange->saveAndValidate) {
        value = exchange->dialog->GetItemCheck(id);
    } else {
        exchange->dialog->SetItemCheck(id, value);
    }
}

void DDX_Control(CDataExchange* exchange, int id, CButton& control) {
    control.dialog_ = exchange->dialog;
    control.id_ = id;
}

void CButton::SetWindowText(const char* text) {
    if (dialog_ != nullptr) dialog_->SetItemText(id_, text);
}

void CButton::EnableWindow(bool enable) {
    if (dialog_ != nullptr) dialog_->EnableItem(id_, enable);
}
