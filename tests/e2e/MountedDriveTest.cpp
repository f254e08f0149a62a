// A Windows drive mounted on this host and cleaned offline (a folder without machine.json), run as
// a person runs it from a folder of the rescue system: the program's own files land on the host,
// nothing of it is left on the drive, and nothing waits for a restart of the rescue system.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "e2e/ImageCopy.h"
#include "e2e/SampleHives.h"
#include "support/RunProgram.h"
#include "support/TestMachine.h"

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
    EXPECT_TRUE(result.output.starts_with("mendrix: working on the Windows system drive mounted at " +
                                          offline.C().string() + " (its Windows folder WINDOWS), offline\n"))
        << result.output;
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
    if (!place.onTheDrive) fs::create_directories((offline.host.Path() / place.where).parent_path());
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
                    // A folder name that is not UTF-8 (Latin-1), and one that is.
                    LogPlace{"Latin1Folder", "/LOG=HOST/Caf\xe9/Run.log", "Caf\xe9/Run.log", false},
                    LogPlace{"Utf8Folder", "/LOG=Caf\xc3\xa9/Run.log", "Caf\xc3\xa9/Run.log", false},
                    // One argument is one switch: the blank does not end the path.
                    LogPlace{"HostPathWithABlank", "/LOG=HOST/USB DISK/run.log", "USB DISK/run.log", false},
                    LogPlace{"WindowsPath", "/LOG=C:\\WINDOWS\\Run.log", "C/WINDOWS/RUN.LOG", true}),
    [](const testing::TestParamInfo<LogPlace>& info) { return info.param.name; });

TEST(MountedDrive, ALogThatCannotBeCreatedIsNamedWithTheReason) {
    OfflineRun offline;
    const fs::path missing = offline.host.Path() / "missing" / "run.log";
    auto result = offline.Run({"/S", "/LOG=" + missing.string()});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("the log " + missing.string() + " could not be created (error 3: the folder is not there)"),
              std::string::npos)
        << result.output;
    // The run went on without it.
    EXPECT_FALSE(fs::exists(offline.C() / "WINDOWS" / "system32" / "qwe.bat"));
}

// A profile on a drive that was not given: its user is named with the --drive that reaches it.
TEST(MountedDrive, AUserOnADriveNotGivenIsNamedWithTheDriveToGive) {
    OfflineRun offline;
    const std::string bob = "S-1-5-21-1004336348-1177238915-682003330-1004";
    ASSERT_TRUE(test::SetProfileFolder(offline.C() / "WINDOWS" / "system32" / "config" / "SOFTWARE", bob,
                                       "E:\\Documents and Settings\\bob"));
    auto result = offline.Run({"/S"});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("mendrix: the registry of the user " + bob +
                                 " (E:\\Documents and Settings\\bob) could not be loaded"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("drive E: was not given. Name the folder where it is mounted with --drive E=FOLDER"),
              std::string::npos)
        << result.output;
    const std::string log = ReadFileText(offline.host.Path() / "Kestrom.log");
    EXPECT_EQ(log.find("successfully removed"), std::string::npos) << log;
}

// A double quote cannot be carried by the Windows command line: the argument is refused instead
// of swallowing the /DETECT after it, and nothing runs. An empty /RESTORE= names nothing to put
// back and is refused too, rather than run as a removal, and so is an empty /REPORT=; an empty
// /LOG= runs without a log, and says so.
TEST(MountedDrive, SwitchesThatCannotBeReadAsGivenAreRefusedOrSaidBeforeTheRun) {
    OfflineRun offline;
    const std::set<std::string> before = PathsBelow(offline.image.Path());
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"/S", "/REPORT=a\"b.json", "/DETECT"}, "mendrix: the value of /REPORT= holds a double quote"},
        {{"/S", "/RESTORE="}, "mendrix: /RESTORE= names no kept file"},
        {{"/S", "/report="}, "mendrix: /REPORT= names no file"},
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

struct TakenPlace {
    const char* name;
    std::string ownSwitch;  // naming "taken" in the host folder
    const char* kind;       // as the refusal names it
    std::function<void(const fs::path& taken, const fs::path& elsewhere)> make;
};

class MountedDriveOwnPlace : public testing::TestWithParam<TakenPlace> {};

// A place of the run's own files that holds a device, a pipe or a link (leading somewhere or
// nowhere) is refused before anything is done: the run would otherwise put its file in place of
// it, or follow it.
TEST_P(MountedDriveOwnPlace, TakenByWhatIsNoFileOfTheRunsIsRefused) {
    const TakenPlace& place = GetParam();
    OfflineRun offline;
    const fs::path taken = offline.host.Path() / "taken";
    const fs::path elsewhere = offline.host.Path() / "elsewhere";
    place.make(taken, elsewhere);
    struct stat before {};
    ASSERT_EQ(::lstat(taken.c_str(), &before), 0);
    const std::set<std::string> hostBefore = PathsBelow(offline.host.Path());

    auto result = offline.Run({"/S", "/QUARANTINE", place.ownSwitch});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("nothing was done: " + taken.string() + " is " + place.kind), std::string::npos)
        << result.output;
    struct stat after {};
    ASSERT_EQ(::lstat(taken.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(PathsBelow(offline.host.Path()), hostBefore) << "no log, report or quarantine";
    EXPECT_TRUE(fs::exists(offline.C() / "WINDOWS" / "system32" / "qwe.bat")) << "the removal did not start";
}

void MakeLinkToAFile(const fs::path& taken, const fs::path& elsewhere) {
    std::ofstream(elsewhere) << "a file of the host";
    fs::create_symlink(elsewhere, taken);
}

INSTANTIATE_TEST_SUITE_P(
    Places, MountedDriveOwnPlace,
    testing::Values(
        TakenPlace{"ReportOnADevice", "/REPORT=taken", "a character device",
                   [](const fs::path& taken, const fs::path&) {
                       ASSERT_EQ(::mknod(taken.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                   }},
        TakenPlace{"ReportOnAPipe", "/REPORT=taken", "a named pipe",
                   [](const fs::path& taken, const fs::path&) { ASSERT_EQ(::mkfifo(taken.c_str(), 0666), 0); }},
        TakenPlace{"ReportOnADanglingLink", "/REPORT=taken", "a symbolic link",
                   [](const fs::path& taken, const fs::path& elsewhere) { fs::create_symlink(elsewhere, taken); }},
        TakenPlace{"LogOnALink", "/LOG=taken", "a symbolic link", MakeLinkToAFile},
        TakenPlace{"QuarantineOnALink", "/QUARANTINE=taken", "a symbolic link",
                   [](const fs::path& taken, const fs::path& elsewhere) {
                       fs::create_directory(elsewhere);
                       fs::create_directory_symlink(elsewhere, taken);
                   }},
        TakenPlace{"QuarantineOnAFile", "/QUARANTINE=taken", "a file",
                   [](const fs::path& taken, const fs::path&) { std::ofstream(taken) << "a file"; }}),
    [](const testing::TestParamInfo<TakenPlace>& info) { return info.param.name; });

// The current folder, where the run's files go by default, was removed after it was entered.
TEST(MountedDrive, ARemovedCurrentFolderIsNamedAsSuch) {
    OfflineRun offline;
    const fs::path gone = offline.host.Path() / "gone";
    fs::create_directory(gone);
    auto result = test::RunProgramIn(
        gone.string(), "/bin/sh",
        {"-c", "rmdir \"$0\" && exec \"$@\"", gone.string(), MENDRIX_BINARY, "--machine", offline.C().string(), "/S"});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("the current folder cannot be found"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("not the absolute path"), std::string::npos) << result.output;
    EXPECT_TRUE(fs::exists(offline.C() / "WINDOWS" / "system32" / "qwe.bat")) << "the removal did not start";
}

// A report that cannot be written is named as the person gave it, as a place of this host.
TEST(MountedDrive, AReportThatCannotBeWrittenIsNamedAsGiven) {
    OfflineRun offline;
    const fs::path report = offline.host.Path() / "missing" / "Run.json";
    auto result = offline.Run({"/S", "/REPORT=" + report.string()});
    EXPECT_NE(result.output.find("the report " + report.string() + " could not be written (error 3"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("in the machine"), std::string::npos) << result.output;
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

// A mount made for one test, undone when the test ends.
class Mount {
public:
    Mount(const std::string& source, const fs::path& target, const char* type, unsigned long flags)
        : target_(target), made_(::mount(source.c_str(), target.c_str(), type, flags, nullptr) == 0) {}
    ~Mount() {
        if (made_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool Made() const { return made_; }

private:
    fs::path target_;
    bool made_;
};

// Anything that can write to the drive can put a machine.json there: it must not turn the run
// into an image run of a folder of its choice.
TEST(MountedDrive, AMachineDescriptionOnTheDriveChoosesNothing) {
    OfflineRun offline;
    std::ofstream(offline.C() / "machine.json") << R"({"drives":[{"letter":"C","type":"fixed","folder":"."}]})";
    const std::set<std::string> before = PathsBelow(offline.image.Path());
    auto result = offline.Run({"/DETECT"});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find(offline.C().string() + " holds both a machine description (" +
                                 (offline.C() / "machine.json").string() + ") and a Windows system (" +
                                 (offline.C() / "WINDOWS").string() + ")"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(PathsBelow(offline.image.Path()), before);
    EXPECT_TRUE(fs::is_empty(offline.host.Path()));

    // The image itself, whose drives are folders of their own, is an image run and says so.
    auto image = test::RunProgramIn(offline.host.Path().string(), MENDRIX_BINARY,
                                    {"--machine", offline.image.Dir(), "/S", "/DETECT"});
    EXPECT_EQ(image.exitCode, 1) << image.output;
    EXPECT_TRUE(image.output.starts_with("mendrix: working on the machine image " + offline.image.Dir() + "\n"))
        << image.output;
}

// A drive with a second Windows (multi-boot, upgraded, or planted beside the one that starts): the
// run cleans the one the person names, and never one picked by chance.
TEST(MountedDrive, CleansOnlyTheWindowsThatIsNamedWhereThereAreSeveral) {
    OfflineRun offline;
    fs::create_directories(offline.C() / "WINNT" / "system32");
    fs::copy(offline.C() / "WINDOWS" / "system32" / "config", offline.C() / "WINNT" / "system32" / "config",
             fs::copy_options::recursive);
    std::ofstream(offline.C() / "boot.ini") << "[boot loader]\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINNT\r\n";
    const std::set<std::string> before = PathsBelow(offline.image.Path());
    auto refused = offline.Run({"/S"});
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_NE(refused.output.find("holds more than one Windows"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("\n  WINDOWS\n  WINNT, started by default.\n"), std::string::npos) << refused.output;
    EXPECT_EQ(PathsBelow(offline.image.Path()), before);

    auto chosen = offline.Run({"--windows", "windows", "/S"});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.output;
    EXPECT_NE(chosen.output.find("(its Windows folder WINDOWS)"), std::string::npos) << chosen.output;
    EXPECT_FALSE(fs::exists(offline.C() / "WINDOWS" / "system32" / "msupd32.exe"));
    auto missing = offline.Run({"--windows", "WIN98", "/S"});
    EXPECT_EQ(missing.exitCode, 2) << missing.output;
    EXPECT_NE(missing.output.find("holds no Windows in a folder named WIN98"), std::string::npos) << missing.output;
}

// The version in the drive's SOFTWARE hive is the threat's to write: a version that its system32
// does not bear out must not switch the repair of the patched library off, and is said aloud.
TEST(MountedDrive, AVersionTheDriveDoesNotBearOutSwitchesNothingOff) {
    test::TestMachine machine;
    machine.AddRegistry(R"([HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion]
"CurrentVersion"="4.0")");
    machine.AddFiles("pe C:\\WINDOWS\\system32\\sfc_os.dll patched\n"
                     "threat C:\\WINDOWS\\system32\\msupd32.exe signature=5\n");
    machine.Build();
    TempFolder host;
    auto result =
        test::RunProgramIn(host.Path().string(), MENDRIX_BINARY, {"--machine", (machine.Image() / "C").string(), "/S"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("mendrix: the drive's SOFTWARE hive gives Windows 4.0 as its CurrentVersion, but its "
                                 "system32 holds sfc_os.dll"),
              std::string::npos)
        << result.output;
    const std::string log = ReadFileText(host.Path() / "Kestrom.log");
    EXPECT_TRUE(HasLine(log, "C:\\WINDOWS\\system32\\sfc_os.dll.vir: (deleted)")) << log;
}

// Drives are compared by what their folders are, however their paths are written.
TEST(MountedDrive, RefusesADriveThatIsTheHostsRootOrAnotherDrive) {
    OfflineRun offline;
    fs::create_directory(offline.host.Path() / "again");
    Mount again(offline.C().string(), offline.host.Path() / "again", nullptr, MS_BIND);
    ASSERT_TRUE(again.Made());
    const std::set<std::string> before = PathsBelow(offline.image.Path());
    const struct {
        std::string drive;
        const char* said;
    } cases[] = {
        {"E=/", "is the root of this host"},
        {"E=//", "is the root of this host"},
        {"E=" + offline.C().string() + "/", "overlaps the folder"},
        {"E=" + offline.C().string() + "/WINDOWS/", "overlaps the folder"},
        {"E=/" + offline.C().string(), "overlaps the folder"},
        {"E=" + (offline.host.Path() / "again").string(), "overlaps the folder"},
    };
    // Only reading, and no walk: should a refusal ever fail, the host's files stay as they are.
    for (const auto& one : cases) {
        auto refused = offline.Run({"--drive", one.drive, "/S", "/DETECT", "/NOFILESCAN"});
        EXPECT_EQ(refused.exitCode, 2) << one.drive << refused.output;
        EXPECT_NE(refused.output.find(one.said), std::string::npos) << one.drive << refused.output;
    }
    EXPECT_EQ(PathsBelow(offline.image.Path()), before);
}

// The drive's TEMP mounted elsewhere is still the drive: the run's own files never go there.
TEST(MountedDrive, ABindMountOfTheDriveIsTheDrive) {
    OfflineRun offline;
    fs::create_directory(offline.host.Path() / "temp");
    Mount temp((offline.C() / "WINDOWS" / "TEMP").string(), offline.host.Path() / "temp", nullptr, MS_BIND);
    ASSERT_TRUE(temp.Made());
    const std::set<std::string> before = PathsBelow(offline.image.Path());
    auto result = test::RunProgramIn((offline.host.Path() / "temp").string(), MENDRIX_BINARY,
                                     {"--machine", offline.C().string(), "/S"});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("lies on drive C: of the Windows machine"), std::string::npos) << result.output;
    EXPECT_EQ(PathsBelow(offline.image.Path()), before);
}

// Another file system mounted in a drive's folder is not the drive's: shown as a mount point, it
// is logged as not followed and nothing in it is touched.
TEST(MountedDrive, NeverEntersAFileSystemMountedInsideADrive) {
    OfflineRun offline;
    const fs::path inside = offline.D() / "Mounted";
    fs::create_directory(inside);
    Mount other("tmpfs", inside, "tmpfs", 0);
    ASSERT_TRUE(other.Made());
    fs::copy_file(offline.D() / "Downloads" / "free_screensaver.scr", inside / "free_screensaver.scr");
    auto result = offline.Run({"/S"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string log = ReadFileText(offline.host.Path() / "Kestrom.log");
    EXPECT_TRUE(HasLine(log, "D:\\Mounted: (junction, not followed)")) << log;
    EXPECT_TRUE(HasLine(log, "D:\\Downloads\\free_screensaver.scr: (deleted)")) << log;
    EXPECT_TRUE(fs::exists(inside / "free_screensaver.scr"));
}

}  // namespace
