#include "app/AboutDlg.h"

#include "app/VersionText.h"

CAboutDlg::CAboutDlg(CDialog* parent) : CDialog(IDD_ABOUT, parent) {}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetItemText(IDC_STATIC, GetProductCaption().c_str());
    SetItemText(IDC_LEGAL, GetVersionLegalText().c_str());
    return TRUE;
}
