// The one-message pump of a long operation on the terminal: Ctrl-C is a click on Cancel.
#include <gtest/gtest.h>

#include <signal.h>

#include "framework/Dialog.h"
#include "resources/resource.h"

namespace {

// A dialog whose initialisation pumps as a long operation does, with Ctrl-C typed in between.
class PumpingDialog : public CDialog {
public:
    PumpingDialog() : CDialog(IDD_ABOUT) {}
    int cancels = 0;
    int cancelsAfterFirstPump = -1;

protected:
    BOOL OnInitDialog() override {
        PumpOneMessage();  // from here on Ctrl-C is Cancel
        PumpOneMessage();  // nothing typed: nothing happens
        cancelsAfterFirstPump = cancels;
        ::raise(SIGINT);
        PumpOneMessage();
        PumpOneMessage();
        EndDialog(IDOK);
        return TRUE;
    }
    void OnCancel() override {
        ++cancels;
        // Typed again while Cancel is handled (its confirmation open): dropped.
        ::raise(SIGINT);
    }
};

TEST(MessagePump, CtrlCReachesOnCancelOnceAndEndsWithTheDialog) {
    PumpingDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.cancelsAfterFirstPump, 0);
    EXPECT_EQ(dialog.cancels, 1);
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
}

// The main window with its Cancel button disabled, pumping as the walk does.
class NoCancelDialog : public CDialog {
public:
    NoCancelDialog() : CDialog(IDD_MAIN) {}
    int cancels = 0;

protected:
    BOOL OnInitDialog() override {
        EnableItem(IDCANCEL, false);
        PumpOneMessage();
        ::raise(SIGINT);
        PumpOneMessage();
        PumpOneMessage();
        EndDialog(IDOK);
        return TRUE;
    }
    void OnCancel() override { ++cancels; }
};

TEST(MessagePump, CtrlCIsDroppedWhileCancelIsDisabled) {
    NoCancelDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.cancels, 0);
}

}  // namespace
