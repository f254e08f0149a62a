// Removing the folders that a definition lists: whole trees, only-if-empty folders, the folder of
// a found file, folders that resist, and trees that hold links out of the image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/RemovalDlg.h"
#include "definition/ThreatDefinition.h"
#include "files/DirectoryRemoval.h"
#include "files/FileScanMachine.h"
#include "support/PendingRenames.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const DirectoryRow kCacheTable[] = {{"%Windows%\\tolvcache", 0}, {nullptr, 1}};

const char kCacheTree[] =
    "file C:\\WINDOWS\\tolvcache\\a.dat size=10\n"
    "file C:\\WINDOWS\\tolvcache\\x\\b.dat size=10 attributes=RHS\n"
    "file C:\\WINDOWS\\tolvcache\\x\\y\\c.dat size=10\n"
    "dir C:\\WINDOWS\\tolvcache\\x\\y\\z\n"
    "file C:\\WINDOWS\\kept.dat size=10\n";

// The cache tree, one of whose files a running process holds open, removed by the listed table.
void RemoveCacheWithAHeldFile(test::TestMachine& machine) {
    machine.AddFiles(kCacheTree);
    machine.Description()["processes"] = {
        {{"pid", 77},
         {"image", "C:\\WINDOWS\\agent.exe"},
         {"openFiles", {{{"path", "C:\\WINDOWS\\tolvcache\\x\\y\\c.dat"}, {"access", "read"}, {"share", "read"}}}}}};
    test::StartFileScan(machine);
    CRemovalDlg dialog;
    dialog.RemoveListedDirectories(kCacheTable);
}

TEST(RemoveListedDirectories, ANestedTreeGoesBottomUpWithOneLineOnEitherFamily) {
    for (bool windows98 : {false, true}) {
        SCOPED_TRACE(windows98 ? "Windows 98" : "Windows XP");
        test::TestMachine machine;
        if (windows98) test::UseWindows98(machine);
        machine.AddFiles(kCacheTree);
        test::StartFileScan(machine);
        CRemovalDlg dialog;
        dialog.RemoveListedDirectories(kCacheTable);
        EXPECT_FALSE(fs::exists(machine.HostPath("C:\\WINDOWS\\tolvcache")));
        EXPECT_TRUE(fs::exists(machine.HostPath("C:\\WINDOWS\\kept.dat")));
        EXPECT_EQ(RemovalCounters.DeletedDirectories, 1);
        EXPECT_EQ(RemovalCounters.DeletedFiles, 0);
        EXPECT_EQ(test::ScanLogLines(machine), Lines{"directory C:\\WINDOWS\\tolvcache: (deleted)"});
    }
}

TEST(RemoveListedDirectories, OnlyIfEmptyLeavesAFolderThatHoldsAFile) {
    const DirectoryRow table[] = {{"C:\\keep", 1}, {"C:\\gone", 1}, {nullptr, 1}};
    test::TestMachine machine;
    machine.AddFiles("file C:\\keep\\one.dat size=3\ndir C:\\gone\n");
    test::StartFileScan(machine);
    CRemovalDlg dialog;
    dialog.RemoveListedDirectories(table);
    EXPECT_TRUE(fs::exists(machine.HostPath("C:\\keep\\one.dat")));
    EXPECT_FALSE(fs::exists(machine.HostPath("C:\\gone")));
    EXPECT_EQ(RemovalCounters.DeletedDirectories, 1);
    EXPECT_EQ(test::ScanLogLines(machine),
              (Lines{"directory C:\\keep: (WARNING: not deleted)", "directory C:\\gone: (deleted)"}));
}

TEST(RemoveListedDirectories, AbsentFilesAndUnexpandableEntriesAreSkippedSilently) {
    const DirectoryRow table[] = {{"C:\\missing", 0}, {"C:\\afile", 0}, {"%NOSUCHVARIABLE%\\x", 0}, {nullptr, 1}};
    const DirectoryRow empty[] = {{nullptr, 1}};
    test::TestMachine machine;
    machine.AddFiles("file C:\\afile size=3\n");
    test::StartFileScan(machine);
    CRemovalDlg dialog;
    dialog.RemoveListedDirectories(table);
    dialog.RemoveListedDirectories(empty);
    EXPECT_TRUE(fs::exists(machine.HostPath("C:\\afile")));
    EXPECT_TRUE(test::ScanLogLines(machine).empty());
}

TEST(RemoveListedDirectories, WithAFilterOnlyTheFilterFolderInsideAListedOneGoes) {
    const DirectoryRow table[] = {{"C:\\A", 0}, {nullptr, 1}};
    test::TestMachine machine;
    machine.AddFiles("file C:\\A\\B\\found.exe size=3\nfile C:\\A\\other.dat size=3\nfile C:\\AB\\found.exe size=3\n");
    test::StartFileScan(machine);
    CRemovalDlg dialog;
    dialog.RemoveListedDirectories(table, WSTR("C:\\AB"));
    dialog.RemoveListedDirectories(table, WSTR("c:\\a\\b"));
    EXPECT_FALSE(fs::exists(machine.HostPath("C:\\A\\B")));
    EXPECT_TRUE(fs::exists(machine.HostPath("C:\\A\\other.dat")));
    EXPECT_TRUE(fs::exists(machine.HostPath("C:\\AB\\found.exe")));
    EXPECT_EQ(test::ScanLogLines(machine), Lines{"directory c:\\a\\b: (deleted)"});
}

TEST(RemoveListedDirectories, OnTheNtFamilyAFolderWithAHeldFileGoesAtTheNextStart) {
    test::TestMachine machine;
    machine.AddRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=dword:00000001\n\n"
                        "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Session Manager]\n");
    RemoveCacheWithAHeldFile(machine);
    EXPECT_EQ(test::ScanLogLines(machine), Lines{"directory C:\\WINDOWS\\tolvcache: (will be deleted on next reboot)"});
    EXPECT_EQ(RebootNeeded, 1);
    EXPECT_EQ(RemovalCounters.DeletedDirectories, 0);
    EXPECT_EQ(RemovalCounters.PendingDeletions, 0);
    // The held file first, then each folder from the inside out.
    EXPECT_EQ(test::PendingRenames(),
              (std::vector<std::u16string>{u"\\??\\C:\\WINDOWS\\tolvcache\\x\\y\\c.dat", u"",
                                           u"\\??\\C:\\WINDOWS\\tolvcache\\x\\y", u"",
                                           u"\\??\\C:\\WINDOWS\\tolvcache\\x", u"", u"\\??\\C:\\WINDOWS\\tolvcache",
                                           u""}));
    EXPECT_FALSE(fs::exists(machine.HostPath("C:\\WINDOWS\\tolvcache\\a.dat")));
    EXPECT_FALSE(fs::exists(machine.HostPath("C:\\WINDOWS\\tolvcache\\x\\y\\z")));
}

TEST(RemoveListedDirectories, OnWindows98AFolderWithAHeldFileStaysAndTheFileWaitsInWininit) {
    test::TestMachine machine;
    test::UseWindows98(machine);
    RemoveCacheWithAHeldFile(machine);
    EXPECT_EQ(test::ScanLogLines(machine), Lines{"directory C:\\WINDOWS\\tolvcache: (WARNING: not deleted)"});
    EXPECT_EQ(RebootNeeded, 0);
    std::string wininit = test::ReadFileText(machine.HostPath("C:\\WINDOWS\\WININIT.INI"));
    EXPECT_EQ(wininit, "[rename]\r\nNUL=C:\\WINDOWS\\TOLVCA~1\\X\\Y\\C.DAT\r\n");
    EXPECT_TRUE(fs::exists(machine.HostPath("C:\\WINDOWS\\tolvcache\\x\\y\\c.dat")));
    EXPECT_FALSE(fs::exists(machine.HostPath("C:\\WINDOWS\\tolvcache\\a.dat")));
}

TEST(RemoveListedDirectories, LinksInsideTheTreeAreRemovedWithoutBeingFollowed) {
    test::TempFolder outside;
    fs::create_directories(outside.Path() / "precious");
    std::ofstream(outside.Path() / "precious" / "keep.txt") << "mine";
    std::ofstream(outside.Path() / "alone.txt") << "mine too";
    const DirectoryRow table[] = {{"C:\\linked", 0}, {"%Windows%\\tolvcache", 0}, {nullptr, 1}};
    test::TestMachine machine;
    machine.AddFiles(kCacheTree);
    machine.Build();
    const fs::path cache = machine.Image() / "C" / "WINDOWS" / "tolvcache";
    fs::create_directory_symlink(outside.Path() / "precious", cache / "x" / "out");
    fs::create_symlink(outside.Path() / "alone.txt", cache / "alone.txt");
    fs::create_directory_symlink(outside.Path() / "precious", machine.Image() / "C" / "linked");
    test::StartFileScan(machine);
    CRemovalDlg dialog;
    dialog.RemoveListedDirectories(table);
    EXPECT_EQ(test::ReadFileText(outside.Path() / "precious" / "keep.txt"), "mine");
    EXPECT_EQ(test::ReadFileText(outside.Path() / "alone.txt"), "mine too");
    EXPECT_TRUE(fs::is_symlink(machine.Image() / "C" / "linked"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache)));
    EXPECT_EQ(test::ScanLogLines(machine), Lines{"directory C:\\WINDOWS\\tolvcache: (deleted)"});
}

TEST(RemoveDirectoryTree, ATreeAsDeepAsThePathAllowsIsRemovedWhole) {
    test::TestMachine machine;
    machine.AddFiles("dir C:\\deep\n");
    machine.Build();
    const int depth = 6000;
    test::MakeNestedFolders(machine.Image() / "C" / "deep", depth, [depth](int level, int folder) {
        if (level % 1000 == 0 || level == depth) test::WriteFileIn(folder, "f.dat", {1, 2, 3});
    });
    test::StartFileScan(machine);
    EXPECT_EQ(RemoveDirectoryTree(WSTR("\\\\?\\C:\\deep"), 0), 1);
    EXPECT_FALSE(fs::exists(machine.HostPath("C:\\deep")));
}

TEST(RemoveDirectoryTree, RefusesUnusablePathsAndFiles) {
    test::TestMachine machine;
    machine.AddFiles("file C:\\x\\f.dat size=3\n");
    test::StartFileScan(machine);
    EXPECT_EQ(RemoveDirectoryTree(WSTR("C:\\x"), 0), 0);
    EXPECT_EQ(RemoveDirectoryTree(WSTR("\\\\?\\C:\\x\\f.dat"), 0), 0);
    EXPECT_EQ(RemoveDirectoryTree(WSTR("\\\\?\\C:\\nothing"), 0), 0);
    EXPECT_TRUE(fs::exists(machine.HostPath("C:\\x\\f.dat")));
}

}  // namespace
