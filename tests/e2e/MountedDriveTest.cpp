// A Windows drive mounted on this host and cleaned offline (a folder without machine.json), run as
// a person runs it from a folder of the rescue system: the program's own files land on the host,
// nothing of it is left on the drive, and nothing waits for a restart of the rescue system.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/ImageCopy.h"
#include "e2e/SampleHives.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using test::ImageCopy;
using test::ReadFileText;
using test::TempFolder;

// Every path below `root`, relative to it.
std::set<std::string> PathsBelow(const fs::path& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(fs::relative(entry.path(), root));
    return paths;
}

bool HasLine(const std::string& log, const std::string& line) {
    const std::vector<std::string> lines = test::LogLines(log);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The infected sample's C: as a mounted system drive and its D: as a further drive, cleaned from
// a folder of the host.
struct OfflineRun {
    ImageCopy image{"infected-xp"};
    TempFolder host;
    fs::path C() const { return image.Path() / "C"; }
    fs::path D() const { return image.Path() / "D"; }

    test::ProgramResult Run(std::vector<std::string> switches) const {
        std::vector<std::string> arguments{"--machine", C().string(), "--drive", "D=" + D().string()};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        return test::RunProgramIn(host.Path().string(), MENDRIX_BINARY, arguments);
    }
};

TEST(MountedDrive, KeepsTheProgramsOwnFilesOnTheHost) {
    OfflineRun offline;
    // What lies on the drive under the journal's name is the drive's: no journal is kept there.
    std::ofstream(offline.host.Path() / "elsewhere") << "a file of the host";
    fs::create_symlink(offline.host.Path() / "elsewhere", offline.C() / "journal.jsonl");
    const std::set<std::string> before = PathsBelow(offline.image.Path());
    auto result = offline.Run({"/S", "/QUARANTINE", "/REPORT=report.json"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const fs::path log = offline.host.Path() / "Kestrom.log";
    EXPECT_NE(result.output.find("the log was written to " + log.string()), std::string::npos) << result.output;
    EXPECT_TRUE(HasLine(ReadFileText(log), "D:\\Downloads\\free_screensaver.scr: (deleted)"));
    EXPECT_TRUE(fs::is_regular_file(offline.host.Path() / "report.json"));
    EXPECT_EQ(PathsBelow(offline.host.Path() / "Quarantine").size(), 2u * 19) << "a data file and a manifest a file";
    // The drives lost the threat's files and gained nothing: no log, journal, report or quarantine.
    const std::set<std::string> after = PathsBelow(offline.image.Path());
    EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()));
    EXPECT_EQ(before.size() - after.size(), 19u);
    EXPECT_EQ(ReadFileText(offline.host.Path() / "elsewhere"), "a file of the host");
}

struct LogPlace {
    const char* name;
    std::string logSwitch;  // with HOST standing for the host folder
    std::string where;      // relative to the host folder, or to the image for a place on the drive
    bool onTheDrive;
};

class MountedDriveLog : public testing::TestWithParam<LogPlace> {};

// A host path keeps its letters, though the run reads its switches in upper case; a Windows
// path still names the drive.
TEST_P(MountedDriveLog, GoesWhereItsSwitchSays) {
    const LogPlace& place = GetParam();
    OfflineRun offline;
    fs::create_directories(offline.host.Path() / "Logs");
    fs::create_directories(offline.host.Path() / "USB DISK");
    std::string logSwitch = place.logSwitch;
    if (size_t at = logSwitch.find("HOST"); at != std::string::npos)
        logSwitch.replace(at, 4, offline.host.Path().string());
    auto result = offline.Run({"/S", logSwitch});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const fs::path log = (place.onTheDrive ? offline.image.Path() : offline.host.Path()) / place.where;
    EXPECT_TRUE(ReadFileText(log).starts_with("Mendrix Tolvane Removal Tool")) << log;
    EXPECT_NE(result.output.find("the log was written to " + log.string()), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Places, MountedDriveLog,
    testing::Values(LogPlace{"AbsoluteHostPath", "/LOG=HOST/Logs/Run.log", "Logs/Run.log", false},
                    LogPlace{"RelativeName", "/LOG=Logs/Run.log", "Logs/Run.log", false},
                    // One argument is one switch: the blank does not end the path.
                    LogPlace{"HostPathWithABlank", "/LOG=HOST/USB DISK/run.log", "USB DISK/run.log", false},
                    LogPlace{"WindowsPath", "/LOG=C:\\WINDOWS\\Run.log", "C/WINDOWS/RUN.LOG", true}),
    [](const testing::TestParamInfo<LogPlace>& info) { return info.param.name; });

TEST(MountedDrive, ALogThatCannotBeCreatedIsNamedWithTheReason) {
    OfflineRun offline;
    const fs::path missing = offline.host.Path() / "missing" / "run.log";
    auto result = offline.Run({"/S", "/LOG=" + missing.string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("the log " + missing.string() + " could not be created (error 3: the folder is not there)"),
              std::string::npos)
        << result.output;
    // The run went on without it.
    EXPECT_FALSE(fs::exists(offline.C() / "WINDOWS" / "system32" / "qwe.bat"));
}

// A double quote cannot be carried by the Windows command line: the argument is refused instead
// of swallowing the /DETECT after it, and nothing runs. An empty /RESTORE= names nothing to put
// back and is refused too, rather than run as a removal; an empty /LOG= runs without a log, and
// says so.
TEST(MountedDrive, SwitchesThatCannotBeReadAsGivenAreRefusedOrSaidBeforeTheRun) {
    OfflineRun offline;
    const std::set<std::string> before = PathsBelow(offline.image.Path());
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"/S", "/REPORT=a\"b.json", "/DETECT"}, "mendrix: the value of /REPORT= holds a double quote"},
        {{"/S", "/RESTORE="}, "mendrix: /RESTORE= names no kept file"},
    };
    for (const auto& [switches, error] : refused) {
        auto result = offline.Run(switches);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_TRUE(result.output.starts_with(error)) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    }
    EXPECT_EQ(PathsBelow(offline.image.Path()), before);
    EXPECT_TRUE(PathsBelow(offline.host.Path()).empty());

    auto withoutLog = offline.Run({"/S", "/LOG="});
    EXPECT_EQ(withoutLog.exitCode, 0) << withoutLog.output;
    EXPECT_NE(withoutLog.output.find("mendrix: /LOG= names no file, so this run keeps no log"), std::string::npos)
        << withoutLog.output;
    EXPECT_FALSE(fs::exists(offline.host.Path() / "Kestrom.log"));
    EXPECT_FALSE(fs::exists(offline.C() / "WINDOWS" / "system32" / "qwe.bat"));
}

TEST(MountedDrive, RefusesToKeepItsFilesOnTheDrive) {
    OfflineRun offline;
    const std::set<std::string> before = PathsBelow(offline.image.Path());
    auto fromTheDrive = test::RunProgramIn(offline.C().string(), MENDRIX_BINARY, {"--machine", ".", "/S"});
    EXPECT_EQ(fromTheDrive.exitCode, 2);
    EXPECT_NE(fromTheDrive.output.find("lies on drive C: of the Windows machine"), std::string::npos)
        << fromTheDrive.output;
    auto quarantine = offline.Run({"/S", "/QUARANTINE=" + (offline.D() / "kept").string()});
    EXPECT_EQ(quarantine.exitCode, 2);
    EXPECT_NE(quarantine.output.find("lies on drive D: of the Windows machine"), std::string::npos) << quarantine.output;
    EXPECT_EQ(PathsBelow(offline.image.Path()), before);
}

// Nothing of the Windows runs: the patched library is replaced and its parked copy deleted at once,
// nothing waits in the registry for the next start, and no restart is asked for or started.
TEST(MountedDrive, DoesAtOnceWhatWouldWaitForTheNextStart) {
    OfflineRun offline;
    auto result = offline.Run({"/S"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string log = ReadFileText(offline.host.Path() / "Kestrom.log");
    EXPECT_TRUE(HasLine(log, "C:\\WINDOWS\\system32\\sfc_os.dll.vir: (deleted)")) << log;
    EXPECT_TRUE(HasLine(log, "The repaired system files take effect when Windows next starts from this drive."));
    EXPECT_EQ(log.find("reboot"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(offline.C() / "WINDOWS" / "system32" / "sfc_os.dll.vir"));
    EXPECT_FALSE(test::HiveHolds({offline.C() / "WINDOWS" / "system32" / "config" / "SYSTEM",
                                  "ControlSet001\\Control\\Session Manager", "PendingFileRenameOperations"}));
    EXPECT_EQ(result.output.find("ExitWindowsEx"), std::string::npos) << result.output;
    // Reading the users' hives is no event of the Windows machine's.
    EXPECT_EQ(result.output.find("RegLoadKey"), std::string::npos) << result.output;
}

// A Windows installed on D: names D: in its registry; a pass that built its paths on C: would miss
// every value that names the Windows folder.
TEST(MountedDrive, TakesItsLetterFromItsRegistry) {
    test::TestMachine machine;
    machine.AddRegistry(R"([HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion]
"SystemRoot"="D:\\WINDOWS"

[HKEY_LOCAL_MACHINE\SYSTEM\MountedDevices]
"\\DosDevices\\C:"=hex:11,22,33,44,00,7e,00,00,00,00,00,00
"\\DosDevices\\D:"=hex:11,22,33,44,00,00,50,06,00,00,00,00

[HKEY_LOCAL_MACHINE\SYSTEM\ControlSet001\Services\SharedAccess\Parameters\FirewallPolicy\StandardProfile\AuthorizedApplications\List]
"D:\\WINDOWS\\services.exe"="D:\\WINDOWS\\services.exe:*:Enabled:services"
"C:\\WINDOWS\\services.exe"="C:\\WINDOWS\\services.exe:*:Enabled:services")");
    machine.AddFiles("threat C:\\WINDOWS\\system32\\msupd32.exe signature=5\n");
    machine.Build();
    TempFolder host;
    auto result =
        test::RunProgramIn(host.Path().string(), MENDRIX_BINARY, {"--machine", (machine.Image() / "C").string(), "/S"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string log = ReadFileText(host.Path() / "Kestrom.log");
    EXPECT_TRUE(HasLine(log, "D:\\WINDOWS\\system32\\msupd32.exe: (deleted)")) << log;
    const std::string list =
        "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile"
        "\\AuthorizedApplications\\List";
    EXPECT_TRUE(HasLine(log, "registry: " + list + ": D:\\WINDOWS\\services.exe (value deleted)")) << log;
    EXPECT_EQ(log.find("C:\\WINDOWS\\services.exe"), std::string::npos) << "another computer's program";
}

// A further drive of the computer is walked like the system drive, and is as hostile: a link on
// it is never followed, out of it or into the system drive.
TEST(MountedDrive, WalksAFurtherDriveWithoutFollowingItsLinks) {
    OfflineRun offline;
    fs::create_directory_symlink(offline.C() / "WINDOWS", offline.D() / "windows-link");
    fs::create_symlink(offline.C() / "WINDOWS" / "system32" / "msupd32.exe", offline.D() / "msupd32-link.exe");
    auto result = offline.Run({"/S"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string log = ReadFileText(offline.host.Path() / "Kestrom.log");
    EXPECT_TRUE(HasLine(log, "D:\\Shared\\Tools\\netfix.exe: (deleted)")) << log;
    EXPECT_TRUE(HasLine(log, "C:\\WINDOWS\\system32\\msupd32.exe: (deleted)"));
    EXPECT_EQ(log.find("D:\\windows-link\\"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_symlink(offline.D() / "msupd32-link.exe"));

    for (const char* drive : {"C=/nowhere", "D", "E=" }) {
        auto refused = offline.Run({"--drive", drive, "/S"});
        EXPECT_EQ(refused.exitCode, 2) << drive << refused.output;
    }
}

}  // namespace
