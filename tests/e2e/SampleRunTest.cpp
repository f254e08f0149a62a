// Whole silent runs on the sample machines, judged from the outside: the files left on the image,
// the log, the hives read by hivex's own reader, and the journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/ImageContents.h"
#include "e2e/ImageCopy.h"
#include "e2e/SampleHives.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using test::ImageCopy;

struct SilentRun {
    std::vector<std::string> log;

    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    long CountStartingWith(const std::string& start) const {
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(start); });
    }
};

SilentRun RunSilently(const ImageCopy& image) {
    auto result = test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return {test::LogLines(test::ReadFileText(image.Path() / "C" / "Kestrom.log"))};
}

fs::path HostPath(const ImageCopy& image, std::string windowsPath) {
    std::replace(windowsPath.begin(), windowsPath.end(), '\\', '/');
    return image.Path() / windowsPath.substr(0, 1) / windowsPath.substr(3);
}

TEST(SampleRun, InfectedXpLosesEveryThreatFileAndKeepsTheNearMisses) {
    ImageCopy image("infected-xp");
    const SilentRun run = RunSilently(image);

    const char* deleted[] = {
        "C:\\Documents and Settings\\alice\\Local Settings\\Temporary Internet Files\\kb8812.exe",
        "C:\\RECYCLER\\S-1-5-21-1004336348-1177238915-682003330-1003\\Dc4.exe",
        "C:\\WINDOWS\\system32\\lmnla.dll",
        "C:\\WINDOWS\\system32\\msupd32.exe",
        "C:\\WINDOWS\\system32\\wuauclt32.exe",
        "C:\\WINDOWS\\TEMP\\setup_0417.exe",
        "D:\\Backup\\old\\patch.exe",
        "D:\\Downloads\\free_screensaver.scr",
        "D:\\Shared\\Tools\\netfix.exe",
        "C:\\WINDOWS\\system32\\qwe.bat",
        "C:\\WINDOWS\\system32\\qwe3.bat",
        "C:\\WINDOWS\\system32\\ftp4.scr",
        "C:\\WINDOWS\\win32fxlpconf.ini",
    };
    for (const char* path : deleted) {
        EXPECT_TRUE(run.Logged(std::string(path) + ": (deleted)")) << path;
        EXPECT_FALSE(fs::exists(HostPath(image, path))) << path;
    }
    EXPECT_EQ(run.CountStartingWith("The number of deleted threat files: "), 1);
    EXPECT_TRUE(run.Logged("The number of deleted threat files: 18"));

    for (const char* nearMiss : {"C:\\WINDOWS\\system32\\lmnlb.dll", "C:\\WINDOWS\\system32\\lmnlc.dll",
                                 "D:\\Downloads\\installer.exe", "C:\\Program Files\\Backup Helper\\helper.exe"}) {
        EXPECT_TRUE(fs::exists(HostPath(image, nearMiss))) << nearMiss;
    }
}

// The worm's processes are stopped before the scan, so the files they held are deleted at once;
// the one whose termination is refused stays suspended and holds its file, which waits for the
// next start through the session manager's list (after the patched file-protection library that
// the repair parks there) and a restart. A program that only shares a worm's name runs on.
TEST(SampleRun, InfectedXpStopsTheWormsProcessesAndSchedulesTheFileOfTheOneThatResists) {
    ImageCopy image("infected-xp");
    const SilentRun run = RunSilently(image);

    for (const char* line : {"process: msupd32.exe (terminated)", "process: wuauclt32.exe (terminated)",
                             "process: ms_anti_spyware.exe (suspended)"})
        EXPECT_TRUE(run.Logged(line)) << line;
    EXPECT_EQ(run.CountStartingWith("process: "), 3);
    EXPECT_TRUE(run.Logged("The number of threat processes terminated: 2"));
    std::vector<unsigned> terminated;
    for (const auto& event : test::JournalEvents(image, "TerminateProcess")) terminated.push_back(event["pid"]);
    EXPECT_EQ(terminated, (std::vector<unsigned>{1876, 1932}));

    const char* resisting = "C:\\WINDOWS\\system32\\ms_anti_spyware.exe";
    EXPECT_TRUE(run.Logged(std::string(resisting) + ": (will be deleted on next reboot)"));
    EXPECT_TRUE(fs::exists(HostPath(image, resisting)));
    EXPECT_TRUE(run.Logged("The system will delete 1 Tolvane files from your PC on next reboot."));
    const fs::path system = image.Path() / "C" / "WINDOWS" / "system32" / "config" / "SYSTEM";
    EXPECT_EQ(test::HiveValue({system, "\\ControlSet001\\Control\\Session Manager", "PendingFileRenameOperations"}),
              "\\??\\C:\\WINDOWS\\system32\\sfc_os.dll.vir\n\n"
              "\\??\\C:\\WINDOWS\\system32\\ms_anti_spyware.exe");
    EXPECT_EQ(test::JournalEvents(image, "ExitWindowsEx").size(), 1u);
}

// After the scan the registry group runs for the machine and every user, the one who is not
// logged on included, whose hive is loaded for it and unloaded again.
TEST(SampleRun, InfectedXpLosesTheThreatsValuesForEveryUser) {
    ImageCopy image("infected-xp");
    const auto places = test::PlacesOfTheDeletionRows(image.Path());
    const SilentRun run = RunSilently(image);

    for (const auto& place : places) EXPECT_FALSE(test::HiveHolds(place)) << place.file << place.key << place.value;
    EXPECT_TRUE(run.Logged("The number of registry entries fixed: 72"));
    EXPECT_EQ(run.CountStartingWith("registry: "), 72);
    EXPECT_EQ(test::JournalEvents(image, "RegLoadKey").size(), 1u);
    EXPECT_EQ(test::JournalEvents(image, "RegUnLoadKey").size(), 1u);
}

// Windows 98 lists its processes through Toolhelp: the worm is terminated and its program deleted
// at once. A picture viewer holds a threat file open, and Windows 98 has no MoveFileEx: that file
// goes to WININIT.INI under its short name.
TEST(SampleRun, Windows98StopsTheWormAndSchedulesTheHeldFileInWininit) {
    ImageCopy image("infected-98");
    const SilentRun run = RunSilently(image);

    EXPECT_TRUE(run.Logged("process: MSUPD32.EXE (terminated)"));
    EXPECT_TRUE(run.Logged("C:\\WINDOWS\\SYSTEM\\MSUPD32.EXE: (deleted)"));
    EXPECT_TRUE(run.Logged("C:\\My Documents\\funny.scr: (will be deleted on next reboot)"));
    EXPECT_TRUE(fs::exists(image.Path() / "C" / "My Documents" / "funny2.scr"));
    EXPECT_EQ(test::ReadFileText(image.Path() / "C" / "WINDOWS" / "WININIT.INI"),
              "[rename]\r\nNUL=C:\\MYDOCU~1\\FUNNY.SCR\r\n");
}

TEST(SampleRun, ACleanMachineEndsWithTheNotFoundOutcomeAndIsLeftAlone) {
    ImageCopy image("clean-xp");
    const auto before = test::ContentsOf(image.Path());
    const SilentRun run = RunSilently(image);

    EXPECT_TRUE(run.Logged("Tolvane has not been found on your computer."));
    EXPECT_EQ(run.CountStartingWith("registry: "), 0);
    EXPECT_EQ(test::ContentsOf(image.Path()), before);
    EXPECT_TRUE(test::JournalEvents(image, "ExitWindowsEx").empty());
}

}  // namespace
