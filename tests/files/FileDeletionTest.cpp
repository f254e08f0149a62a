// Deleting threat files during the scan, again at the end of the run, and at the next start.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/ActionLog.h"
#include "app/RemovalDlg.h"
#include "files/FileDeletion.h"
#include "files/FileScanMachine.h"
#include "machine/Machine.h"
#include "support/PendingRenames.h"

namespace {

using Lines = std::vector<std::string>;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
const WCHAR* W(const std::u16string& text) { return reinterpret_cast<const WCHAR*>(text.c_str()); }

nlohmann::json Holder(const std::vector<std::string>& paths) {
    nlohmann::json held = nlohmann::json::array();
    for (const std::string& path : paths) held.push_back({{"path", path}, {"access", "read"}, {"share", "read"}});
    return {{{"pid", 77}, {"image", "C:\\WINDOWS\\agent.exe"}, {"openFiles", held}}};
}

constexpr char kSessionManager[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=dword:00000001\n\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Session Manager]\n";

using test::PendingRenames;

TEST(ScannedFile, AReadOnlyHiddenThreatFileIsMadeNormalMatchedAndDeleted) {
    test::TestMachine machine;
    machine.AddFiles("threat C:\\x\\sly.dll signature=6 attributes=RHS\nfile C:\\x\\clean.dll size=1048576 attributes=RH\n");
    test::StartFileScan(machine);
    CRemovalDlg dialog;
    EXPECT_EQ(dialog.ProcessScannedFile(WSTR("\\\\?\\C:\\x\\sly.dll"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                                            FILE_ATTRIBUTE_SYSTEM),
              1);
    EXPECT_EQ(dialog.ProcessScannedFile(WSTR("\\\\?\\C:\\x\\clean.dll"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 1);
    EXPECT_EQ(GetFileAttributesA("C:\\x\\sly.dll"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA("C:\\x\\clean.dll"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(RemovalCounters.ScannedFiles, 2);
    EXPECT_EQ(RemovalCounters.DeletedFiles, 1);
    EXPECT_EQ(test::ScanLogLines(machine), Lines{"C:\\x\\sly.dll: (deleted)"});
}

TEST(ScannedFile, AnUnusablePathIsNeitherCountedNorOpened) {
    test::TestMachine machine;
    test::StartFileScan(machine);
    CRemovalDlg dialog;
    EXPECT_EQ(dialog.ProcessScannedFile(WSTR("C:\\no\\prefix.exe"), 0), 0);
    EXPECT_EQ(RemovalCounters.ScannedFiles, 0);
}

TEST(DeleteFileNow, ReportsBadPathsAndLeavesResistingFilesForLater) {
    test::TestMachine machine;
    machine.AddFiles("file C:\\x\\held.exe size=10\n");
    machine.Description()["processes"] = Holder({"C:\\x\\held.exe"});
    test::StartFileScan(machine);
    PathList retry;
    EXPECT_EQ(DeleteFileNow(WSTR("C:\\x\\held.exe"), 1, &retry), 0);
    EXPECT_EQ(DeleteFileNow(WSTR("C:\\x\\\\\\?\\held.exe"), 1, &retry), 0);
    EXPECT_EQ(DeleteFileNow(WSTR("\\\\?\\C:\\x\\missing.exe"), 1, &retry), 0);
    EXPECT_EQ(DeleteFileNow(WSTR("\\\\?\\C:\\x\\held.exe"), 1, &retry), 0);
    EXPECT_EQ(DeleteFileNow(WSTR("\\\\?\\C:\\x\\held.exe"), 0, nullptr), 0);
    ASSERT_EQ(retry.Count(), 1u);
    EXPECT_EQ(test::ScanLogLines(machine),
              (Lines{"C:\\x\\held.exe: (WARNING: not deleted, prefix not found)", "Delete failed"}));
    EXPECT_EQ(RemovalCounters.DeletedFiles + RemovalCounters.UndeletableFiles + RemovalCounters.PendingDeletions, 0);
    // The report names the file even where the log line cannot.
    const auto& actions = RecordedActions();
    ASSERT_EQ(actions.size(), 2u);
    for (const RecordedAction& action : actions) {
        EXPECT_EQ(action.Object.Kind, ActionKind::File);
        EXPECT_EQ(action.Result, ActionResult::Failed);
        EXPECT_EQ(action.Error, static_cast<DWORD>(ERROR_INVALID_NAME));
    }
    EXPECT_EQ(actions[1].Line, "Delete failed");
    EXPECT_TRUE(actions[1].Object.Name.ends_with("\\held.exe")) << actions[1].Object.Name;
}

class FinalPass : public testing::Test {
protected:
    void SetUp() override {
        machine_.AddRegistry(kSessionManager);
        machine_.AddFiles("file C:\\x\\loose.exe size=10\nfile C:\\x\\held.exe size=10\n");
        machine_.Description()["processes"] = Holder({"C:\\x\\held.exe", deepFile_});
    }
    void Start() {
        std::string deep = deepFile_.substr(0, deepFile_.rfind('\\'));
        machine_.AddFiles("dir \"" + deep + "\"\n");
        test::StartFileScan(machine_);
        std::ofstream(machine_.HostPath(deep) / "held.exe") << "held";
    }
    // A held file whose path is longer than MAX_PATH.
    std::string deepFile_ = "C:\\x\\" + std::string(130, 'a') + "\\" + std::string(130, 'b') + "\\held.exe";
    test::TestMachine machine_;
};

TEST_F(FinalPass, AFileFoundTwiceIsDeletedOnceAndCountedTwice) {
    Start();
    PathList list;
    list.Add(WSTR("\\\\?\\C:\\x\\loose.exe"), true);
    list.Add(WSTR("\\\\?\\C:\\x\\loose.exe"), true);
    list.Add(WSTR("\\\\?\\C:\\x\\vanished.exe"), true);
    RetryDeletions(list);
    EXPECT_EQ(test::ScanLogLines(machine_), (Lines{"C:\\x\\loose.exe: (deleted)", "C:\\x\\loose.exe: (deleted)",
                                                   "C:\\x\\vanished.exe: (deleted)"}));
    EXPECT_EQ(RemovalCounters.DeletedFiles, 3);
    EXPECT_EQ(RebootNeeded, 0);
}

TEST_F(FinalPass, AHeldFileFoundTwiceIsScheduledTwiceWithItsPrefixOnXp) {
    Start();
    PathList list;
    list.Add(WSTR("\\\\?\\C:\\x\\held.exe"), true);
    list.Add(WSTR("\\\\?\\C:\\x\\held.exe"), true);
    std::u16string deep = u"\\\\?\\" + Wide(deepFile_);
    list.Add(W(deep), true);
    RetryDeletions(list);
    EXPECT_EQ(RemovalCounters.PendingDeletions, 3);
    EXPECT_EQ(RebootNeeded, 1);
    EXPECT_EQ(PendingRenames(), (std::vector<std::u16string>{u"\\??\\C:\\x\\held.exe", u"", u"\\??\\C:\\x\\held.exe", u"",
                                                            u"\\??\\" + Wide(deepFile_), u""}));
    Lines lines = test::ScanLogLines(machine_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "C:\\x\\held.exe: (will be deleted on next reboot)");
    // 260 characters: the head, "..." and the file's name.
    EXPECT_EQ(lines[2], deepFile_.substr(0, 248) + "...\\held.exe: (will be deleted on next reboot)");
}

TEST_F(FinalPass, Windows2000GetsThePathWithoutItsPrefixAndCannotScheduleALongOne) {
    machine_.Description()["windows"] = {{"platform", "NT"}, {"major", 5}, {"minor", 0}, {"build", 2195}};
    Start();
    ASSERT_TRUE(PlatformFlags.IsWin2000);
    std::u16string deep = u"\\\\?\\" + Wide(deepFile_);
    EXPECT_EQ(DeleteOrSchedule(WSTR("\\\\?\\C:\\x\\held.exe"), 1), -1);
    EXPECT_EQ(DeleteOrSchedule(W(deep), 1), 0);
    EXPECT_EQ(PendingRenames(), (std::vector<std::u16string>{u"\\??\\C:\\x\\held.exe", u""}));
    EXPECT_EQ(RemovalCounters.PendingDeletions, 1);
    EXPECT_EQ(RemovalCounters.UndeletableFiles, 1);
    EXPECT_EQ(test::ScanLogLines(machine_).back().substr(260), ": (WARNING: delete failed)");
    // Both resisted because another process holds them open, which the report says.
    const auto& actions = RecordedActions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].Result, ActionResult::Scheduled);
    EXPECT_EQ(actions[0].Object.Name, "C:\\x\\held.exe");
    EXPECT_EQ(actions[1].Result, ActionResult::Failed);
    for (const RecordedAction& action : actions) EXPECT_EQ(action.Error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

class Wininit : public testing::Test {
protected:
    void SetUp() override {
        test::UseWindows98(machine_);
        machine_.AddFiles(
            "file \"C:\\Program Files\\Tolvane Agent\\agent32.exe\" size=10\n"
            "file C:\\WINDOWS\\SYSTEM\\MSUPD32.EXE size=10\n"
            "file \"C:\\My Documents\\funny screensaver.scr\" size=10\n");
        machine_.Description()["processes"] = Holder({"C:\\Program Files\\Tolvane Agent\\agent32.exe",
                                                      "C:\\WINDOWS\\SYSTEM\\MSUPD32.EXE",
                                                      "C:\\My Documents\\funny screensaver.scr"});
        test::StartFileScan(machine_);
    }
    std::string WininitText() { return test::ReadFileText(machine_.HostPath("C:\\WINDOWS\\WININIT.INI")); }
    test::TestMachine machine_;
};

TEST_F(Wininit, OneScheduledFileMakesTheFileWithItsShortPath) {
    EXPECT_EQ(DeleteOrSchedule("C:\\Program Files\\Tolvane Agent\\agent32.exe", 1), -1);
    EXPECT_EQ(WininitText(), "[rename]\r\nNUL=C:\\PROGRA~1\\TOLVAN~1\\AGENT32.EXE\r\n");
    EXPECT_EQ(test::ScanLogLines(machine_),
              Lines{"C:\\Program Files\\Tolvane Agent\\agent32.exe: (will be deleted on next reboot)"});
    EXPECT_EQ(RebootNeeded, 1);
}

TEST_F(Wininit, ThreeScheduledFilesFollowEachOtherInScheduleOrder) {
    PathList list;
    list.Add("C:\\Program Files\\Tolvane Agent\\agent32.exe", false);
    list.Add("C:\\WINDOWS\\SYSTEM\\MSUPD32.EXE", false);
    list.Add("C:\\My Documents\\funny screensaver.scr", false);
    RetryDeletions(list);
    EXPECT_EQ(WininitText(),
              "[rename]\r\nNUL=C:\\PROGRA~1\\TOLVAN~1\\AGENT32.EXE\r\nNUL=C:\\WINDOWS\\SYSTEM\\MSUPD32.EXE\r\n"
              "NUL=C:\\MYDOCU~1\\FUNNYS~1.SCR\r\n");
    EXPECT_EQ(RemovalCounters.PendingDeletions, 3);
}

TEST_F(Wininit, AWindowsDirectoryTooLongForTheFileNameFailsTheDeletion) {
    win32::CurrentMachine().MutableConfig().windowsDirectory = "C:\\" + std::string(246, 'w');
    EXPECT_EQ(DeleteOrSchedule("C:\\WINDOWS\\SYSTEM\\MSUPD32.EXE", 1), 0);
    EXPECT_EQ(RemovalCounters.UndeletableFiles, 1);
}

TEST(ListedFiles, AreDeletedAtTheirPlacesAndMissingOnesLeaveNoLine) {
    test::TestMachine machine;
    machine.AddFiles(
        "file C:\\WINDOWS\\system32\\qwe.bat size=3 attributes=RH\n"
        "file C:\\WINDOWS\\system32\\ftp3.scr size=3\n"
        "file C:\\WINDOWS\\win32fxlpconf.ini size=3\n");
    test::StartFileScan(machine);
    CRemovalDlg dialog;
    EXPECT_EQ(dialog.DeleteListedFiles(), 0);
    EXPECT_EQ(test::ScanLogLines(machine), (Lines{"C:\\WINDOWS\\system32\\qwe.bat: (deleted)",
                                                  "C:\\WINDOWS\\system32\\ftp3.scr: (deleted)",
                                                  "C:\\WINDOWS\\win32fxlpconf.ini: (deleted)"}));
    EXPECT_EQ(RemovalCounters.DeletedFiles, 3);
}

}  // namespace
