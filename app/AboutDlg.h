// The About box: the product caption and the copyright of the version resource.
#pragma once

#include "framework/Dialog.h"
#include "resources/resource.h"

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CDialog* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
};
