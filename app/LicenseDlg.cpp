#include "app/LicenseDlg.h"

#include <string>

#include "app/VersionText.h"

extern const char kLicenceText[];

CLicenseDlg::CLicenseDlg() : CDialog(IDD_LICENSE) {}

BOOL CLicenseDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetItemText(IDC_LICENSE_TEXT, kLicenceText);
    std::string caption = GetProductCaption() + " EULA";
    SetWindowText(caption.c_str());
    return TRUE;
}

bool CLicenseDlg::OnMessage(UINT message, WPARAM, LPARAM, INT_PTR&) {
    // Once shown, the text starts at its top with nothing selected.
    if (message == WM_SHOWWINDOW) ShowItemFromStart(IDC_LICENSE_TEXT);
    return false;
}
