// The licence agreement, which the user accepts before the main window takes any input.
#pragma once

#include "framework/Dialog.h"
#include "resources/resource.h"

class CLicenseDlg : public CDialog {
public:
    CLicenseDlg();

protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
};
