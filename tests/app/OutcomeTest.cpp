#include <gtest/gtest.h>

#include <string>

#include "app/Log.h"
#include "app/Outcome.h"
#include "app/RemovalState.h"
#include "app/Shortfalls.h"
#include "definition/ThreatDefinition.h"
#include "platform/Platform.h"

namespace {

class OutcomeTest : public testing::Test {
protected:
    void SetUp() override {
        ResetRemovalState();
        AllocateRunBuffers();
        LogEnabled = 0;
    }
    void TearDown() override { ResetRemovalState(); }

    std::string Summary(const RunFacts& facts = {}) {
        icon_ = ReportOutcome(facts);
        return SummaryText;
    }

    UINT icon_ = 0;
};

TEST_F(OutcomeTest, NotFound) {
    EXPECT_EQ(Summary(), "Tolvane has not been found on your computer.\n");
    EXPECT_EQ(icon_, MB_ICONINFORMATION);
}

TEST_F(OutcomeTest, NotFoundButCancelled) {
    CancelRequested = 1;
    EXPECT_EQ(Summary(),
              "Tolvane has not been found on your computer, but the scan\n"
              "was cancelled before it finished. The threat may still be present on the machine.\n");
    EXPECT_EQ(icon_, MB_ICONINFORMATION);
}

TEST_F(OutcomeTest, SuccessWithTheFullReport) {
    RemovalCounters.ScannedFiles = 1200;
    RemovalCounters.DeletedFiles = 3;
    RemovalCounters.TerminatedProcesses = 2;
    RemovalCounters.FixedRegistryEntries = 40;
    EXPECT_EQ(Summary(),
              "Tolvane has been successfully removed from your computer!\n"
              "\n"
              "Here is the report:\n"
              "\n"
              "The total number of the scanned files: 1200\n"
              "The number of deleted threat files: 3\n"
              "The number of threat processes terminated: 2\n"
              "The number of registry entries fixed: 40\n");
    EXPECT_EQ(icon_, MB_ICONINFORMATION);
}

TEST_F(OutcomeTest, OnlyTerminatedThreadsCountAsSuccess) {
    RemovalCounters.TerminatedThreads = 1;
    EXPECT_TRUE(Summary().starts_with("Tolvane has been successfully removed from your computer!\n"));
}

TEST_F(OutcomeTest, PendingDeletions) {
    RemovalCounters.PendingDeletions = 3;
    EXPECT_EQ(Summary(),
              "The Tolvane removal was successful.\n"
              "The system will delete 3 Tolvane files from your PC on next reboot.\n"
              "\n"
              "Here is the report:\n"
              "\n"
              "3 file(s) could not be deleted.\n"
              "They will be deleted on next reboot.\n"
              "\n"
              "The total number of the scanned files: 0\n"
              "The number of deleted threat files: 0\n"
              "The number of threat processes terminated: 0\n"
              "The number of registry entries fixed: 0\n");
    EXPECT_EQ(icon_, MB_ICONWARNING);
}

TEST_F(OutcomeTest, UnsuccessfulWithOneFile) {
    RemovalCounters.UndeletableFiles = 1;
    std::string summary = Summary();
    EXPECT_TRUE(summary.starts_with("The Tolvane removal was unsuccessful.\n"
                                    "The tool could not delete one Tolvane file from your PC.\n"
                                    "Please boot into Safe mode and run this tool again.\n"
                                    "Files that could not be repaired or deleted by this tool must be removed\n"))
        << summary;
    EXPECT_NE(summary.find(std::string("you may search our Knowledge Base at\n") + kKnowledgeBaseAddress + "\n"),
              std::string::npos);
    EXPECT_EQ(icon_, MB_ICONERROR);
}

TEST_F(OutcomeTest, UnsuccessfulWithSeveralFilesOnNT4) {
    RemovalCounters.UndeletableFiles = 2;
    PlatformFlags.IsNT4 = 1;
    std::string summary = Summary();
    EXPECT_NE(summary.find("The tool could not delete 2 Tolvane files from your PC.\n"
                           "Please boot into VGA mode and run this tool again.\n"),
              std::string::npos)
        << summary;
}

TEST_F(OutcomeTest, UnsuccessfulOnADriveWhoseWindowsIsNotRunning) {
    RemovalCounters.UndeletableFiles = 1;
    OfflineSystem = 1;
    std::string summary = Summary();
    EXPECT_NE(summary.find("The tool could not delete one Tolvane file from your PC.\n"
                           "Check the drive for file system errors (chkdsk /f from Windows) and run this tool again.\n"),
              std::string::npos)
        << summary;
    EXPECT_EQ(summary.find("Safe mode"), std::string::npos);
}

TEST_F(OutcomeTest, UnsuccessfulAfterTheSystemRestorePrompt) {
    RemovalCounters.UndeletableFiles = 1;
    RunFacts facts;
    facts.MERestoreEnabled = 1;
    std::string summary = Summary(facts);
    EXPECT_NE(summary.find("are strongly advised to disable the System Restore option.\n"), std::string::npos);
    EXPECT_EQ(summary.find("Safe mode"), std::string::npos);
}

// A system file that keeps the worm's change (the hosts file, the file-protection library) makes
// the removal unsuccessful, though every threat file went.
TEST_F(OutcomeTest, UnsuccessfulWhenAFileKeepsTheWormsChange) {
    RemovalCounters.DeletedFiles = 3;
    RemovalCounters.RepairedFiles = 1;
    RemovalCounters.UnrepairedFiles = 1;
    EXPECT_EQ(OutcomeOfCounters(), RunOutcome::PartlyRemoved);
    std::string summary = Summary();
    EXPECT_TRUE(summary.starts_with("The Tolvane removal was unsuccessful.\n"
                                    "The tool could not repair 1 file(s) that Tolvane changed; the log says why.\n"
                                    "Please boot into Safe mode and run this tool again.\n"))
        << summary;
    EXPECT_EQ(summary.find("could not delete"), std::string::npos) << summary;
    EXPECT_EQ(icon_, MB_ICONERROR);
}

TEST_F(OutcomeTest, OptionalReportLines) {
    RemovalCounters.DeletedFiles = 1;
    RemovalCounters.RepairedFiles = 2;
    RemovalCounters.DeletedDirectories = 4;
    RemovalCounters.StoppedServices = 5;
    RemovalCounters.RemovedGroupMembers = 6;
    RemovalCounters.DisabledAccounts = 7;
    RunFacts facts;
    facts.FixShares = 1;
    facts.SharesFound = 8;
    facts.SharesSecured = 9;
    ThreatDefinition threadScanning = TolvaneDefinition();
    threadScanning.ThreadScan = 1;
    ScopedThreatDefinition scope(threadScanning);
    std::string summary = Summary(facts);
    for (const char* line : {"The number of repaired files: 2\n", "The number of directories deleted: 4\n",
                             "The number of threat threads terminated: 0\n",
                             "The number of threat services terminated: 5\n", "The number of shares found: 8\n",
                             "The number of shares secured for administrator use only: 9\n",
                             "The number of group members removed: 6\n", "The number of accounts disabled: 7\n"})
        EXPECT_NE(summary.find(line), std::string::npos) << line;
    EXPECT_EQ(summary.find("services removed"), std::string::npos);
}

// A run that could not read parts of the drives, save its changes or load a user's registry is
// neither "not found" nor "successfully removed", and its summary names what it did not cover.
TEST_F(OutcomeTest, NothingFoundInWhatCouldBeReadIsNotCalledNotFound) {
    for (int entry = 0; entry < 12; ++entry) NoteUnreadEntry(("C:\\FOLDER" + std::to_string(entry)).c_str());
    const std::string summary = Summary();
    EXPECT_EQ(summary.find("has not been found on your computer"), std::string::npos) << summary;
    EXPECT_EQ(summary,
              "Tolvane has not been found in what the tool could check, but the run did not cover everything.\n"
              "12 folder(s) or file(s) could not be read and were not scanned; the threat may be among them:\n"
              "  C:\\FOLDER0\n  C:\\FOLDER1\n  C:\\FOLDER2\n  C:\\FOLDER3\n  C:\\FOLDER4\n"
              "  C:\\FOLDER5\n  C:\\FOLDER6\n  C:\\FOLDER7\n  C:\\FOLDER8\n  C:\\FOLDER9\n"
              "  and 2 more, each named in the log.\n"
              "Check the drive for errors (chkdsk /f from Windows) and run this tool again.\n");
    EXPECT_EQ(icon_, MB_ICONWARNING);
}

TEST_F(OutcomeTest, ARemovalWhoseChangesWereNotAllSavedIsNotCalledSuccessful) {
    RemovalCounters.DeletedFiles = 3;
    RemovalCounters.FixedRegistryEntries = 2;
    NoteUnsavedHive({"HKEY_LOCAL_MACHINE\\SOFTWARE", 70, ERROR_REGISTRY_IO_FAILED});
    NoteUnreachedUser({"S-1-5-21-1-2-3-1004", "D:\\Documents and Settings\\bob\\ntuser.dat", ERROR_PATH_NOT_FOUND});
    const std::string summary = Summary();
    EXPECT_EQ(summary.find("successful"), std::string::npos) << summary;
    for (const char* line :
         {"The Tolvane removal did not finish: what was found was removed, but the run did not cover everything.\n",
          "The registry changes to HKEY_LOCAL_MACHINE\\SOFTWARE (70 entries) could not be saved (error 1016) and are "
          "not counted as fixed.\n",
          "The registry of the user S-1-5-21-1-2-3-1004 (D:\\Documents and Settings\\bob\\ntuser.dat) could not be "
          "loaded (error 3); that user's entries were not checked.\n",
          "The number of registry entries fixed: 2\n"})
        EXPECT_NE(summary.find(line), std::string::npos) << line << summary;
    EXPECT_EQ(icon_, MB_ICONERROR);
}

}  // namespace
