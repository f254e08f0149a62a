// Runs that could not cover everything they were asked to: an entry of the drive that cannot be
// read, registry hives that cannot be written back, a user whose registry cannot be loaded. None
// of them ends as "not found" or "successfully removed"; each names what it missed in the log,
// the report and on standard error, and ends with the exit code of a run that could not finish.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/ImageCopy.h"
#include "e2e/SampleHives.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ImageCopy;

constexpr char kBobSid[] = "S-1-5-21-1004336348-1177238915-682003330-1004";

struct ShortRun {
    int exitCode = -1;
    std::string output;
    std::string log;
    json report;
};

ShortRun RunMendrix(const ImageCopy& image, std::vector<std::string> switches) {
    std::vector<std::string> arguments{"--machine", image.Dir(), "/S", "/REPORT=C:\\RUN.JSON"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    test::ProgramResult result = test::RunProgram(MENDRIX_BINARY, arguments);
    ShortRun run{result.exitCode, result.output, test::ReadFileText(image.Path() / "C" / "Kestrom.log"), {}};
    const fs::path report = image.Path() / "C" / "RUN.JSON";
    test::ProgramResult checked = test::RunProgram(REPORT_CHECKER, {REPORT_SCHEMA, report.string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    run.report = json::parse(test::ReadFileText(report), nullptr, false);
    return run;
}

// Neither of the endings that tell a person the computer is clean.
void ExpectNoCleanEnding(const ShortRun& run) {
    for (const char* ending : {"has not been found on your computer", "successfully removed", "removal was successful"})
        EXPECT_EQ(run.log.find(ending), std::string::npos) << ending << "\n" << run.log;
    EXPECT_EQ(run.report["outcome"], "incomplete") << run.report.dump(2);
}

struct UnreadCase {
    const char* name;
    const char* sample;
    bool detect;
};

void PrintTo(const UnreadCase& c, std::ostream* out) { *out << c.name; }

class UnreadEntryRun : public testing::TestWithParam<UnreadCase> {};

// A pipe stands for any entry the walk cannot open: a folder of a drive whose driver stopped, a
// damaged one.
TEST_P(UnreadEntryRun, EndsIncompleteAndNamesTheEntry) {
    const UnreadCase& c = GetParam();
    ImageCopy image(c.sample);
    ASSERT_EQ(::mkfifo((image.Path() / "C" / "WINDOWS" / "pipe").c_str(), 0644), 0);
    const ShortRun run = RunMendrix(image, c.detect ? std::vector<std::string>{"/DETECT"} : std::vector<std::string>{});

    EXPECT_EQ(run.exitCode, c.detect && std::string(c.sample) == "infected-xp" ? 1 : 2) << run.output;
    EXPECT_NE(run.log.find("\r\nC:\\WINDOWS\\pipe: (WARNING: not scanned, cannot be read)\r\n"), std::string::npos);
    EXPECT_NE(run.log.find("1 folder(s) or file(s) could not be read and were not scanned; the threat may be among "
                           "them:\r\n  C:\\WINDOWS\\pipe\r\n"),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.output.find("mendrix: 1 folder(s) or file(s) could not be read and were not scanned, so the threat "
                              "may still be there: C:\\WINDOWS\\pipe."),
              std::string::npos)
        << run.output;
    for (const char* ending : {"has not been found on your computer", "successfully removed", "removal was successful"})
        EXPECT_EQ(run.log.find(ending), std::string::npos) << ending << "\n" << run.log;
    EXPECT_EQ(run.report["shortfalls"]["unreadEntries"], 1);
    EXPECT_EQ(run.report["shortfalls"]["unread"], json::array({"C:\\WINDOWS\\pipe"}));
    if (c.detect && std::string(c.sample) == "infected-xp") {
        EXPECT_EQ(run.report["outcome"], "found");
    } else {
        EXPECT_EQ(run.report["outcome"], "incomplete");
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, UnreadEntryRun,
                         testing::Values(UnreadCase{"DetectOnACleanMachine", "clean-xp", true},
                                         UnreadCase{"DetectOnAnInfectedMachine", "infected-xp", true},
                                         UnreadCase{"RemovalOnACleanMachine", "clean-xp", false},
                                         UnreadCase{"RemovalOnAnInfectedMachine", "infected-xp", false}),
                         [](const testing::TestParamInfo<UnreadCase>& info) { return info.param.name; });

// Makes a folder immutable for as long as it lives: not even root may create, rename or replace
// a file in it, as on a volume that turned read-only during the run.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const fs::path& folder) : folder_(folder) { Set(true); }
    ~ImmutableFolder() { Set(false); }
    bool Held() const { return held_; }

private:
    void Set(bool on) {
        const int descriptor = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (descriptor < 0) return;
        int flags = 0;
        if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            held_ = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0 && on;
        }
        ::close(descriptor);
    }

    fs::path folder_;
    bool held_ = false;
};

int CountDoneRegistryActions(const json& report) {
    return static_cast<int>(std::count_if(report["actions"].begin(), report["actions"].end(), [](const json& action) {
        return action["kind"].get<std::string>().starts_with("registry") && action["result"] == "done";
    }));
}

TEST(ShortfallRun, RegistryChangesThatCouldNotBeSavedAreNotCountedAsFixed) {
    ImageCopy image("infected-xp");
    const fs::path config = image.Path() / "C" / "WINDOWS" / "system32" / "config";
    const fs::path software = config / "SOFTWARE";
    const std::string softwareBefore = test::ReadFileText(software);
    ShortRun run;
    {
        ImmutableFolder frozen(config);
        if (!frozen.Held()) GTEST_SKIP() << "the file system of the test folder keeps no immutable flag";
        run = RunMendrix(image, {});
    }

    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_EQ(test::ReadFileText(software), softwareBefore);
    ExpectNoCleanEnding(run);
    const json& unsaved = run.report["shortfalls"]["unsavedHives"];
    ASSERT_FALSE(unsaved.empty()) << run.report.dump(2);
    int unsavedEntries = 0;
    std::set<std::string> keys;
    for (const json& hive : unsaved) {
        keys.insert(hive["key"].get<std::string>());
        EXPECT_EQ(hive["error"], 1016);  // ERROR_REGISTRY_IO_FAILED
        unsavedEntries += hive["entries"].get<int>();
        const std::string line = "registry: " + hive["key"].get<std::string>() + " (WARNING: the changes of " +
                                 std::to_string(hive["entries"].get<int>()) + " entries could not be saved)";
        EXPECT_NE(run.log.find(line), std::string::npos) << line;
        EXPECT_NE(run.output.find("mendrix: the registry changes to " + hive["key"].get<std::string>()),
                  std::string::npos)
            << run.output;
    }
    // The hives of the frozen folder, and no other.
    EXPECT_EQ(keys, (std::set<std::string>{"HKEY_LOCAL_MACHINE\\SOFTWARE", "HKEY_LOCAL_MACHINE\\SYSTEM",
                                           "HKEY_USERS\\.DEFAULT"}));
    // Only what reached a hive's file is counted: the users' hives, which lie in their profiles.
    const int fixed = run.report["counters"]["fixedRegistryEntries"].get<int>();
    EXPECT_EQ(fixed + unsavedEntries, CountDoneRegistryActions(run.report));
    EXPECT_NE(run.log.find("The number of registry entries fixed: " + std::to_string(fixed) + "\r\n"),
              std::string::npos);

    test::TempFolder collected;
    fs::copy_file(image.Path() / "C" / "RUN.JSON", collected.Path() / "run.json");
    test::ProgramResult table = test::RunProgram(REPORTS_BINARY, {collected.Path().string()});
    EXPECT_NE(table.output.find("1 report(s): 1 incomplete."), std::string::npos) << table.output;
}

struct UnloadedUserCase {
    const char* name;
    void (*plant)(const fs::path& image);
    const char* hiveFile;  // as the log names it
    const char* advice;    // on standard error
};

void PrintTo(const UnloadedUserCase& c, std::ostream* out) { *out << c.name; }

const fs::path kBobProfile = fs::path("C") / "Documents and Settings" / "bob";

void ProfileFolderIsALink(const fs::path& image) {
    fs::rename(image / kBobProfile, image / "C" / "bob-elsewhere");
    fs::create_directory_symlink(image / "C" / "bob-elsewhere", image / kBobProfile);
}

void HiveFileIsALink(const fs::path& image) {
    fs::rename(image / kBobProfile / "NTUSER.DAT", image / "C" / "bob-hive");
    fs::create_symlink(image / "C" / "bob-hive", image / kBobProfile / "NTUSER.DAT");
}

void ProfileOnAnotherDrive(const fs::path& image) {
    ASSERT_TRUE(test::SetProfileFolder(image / "C" / "WINDOWS" / "system32" / "config" / "SOFTWARE", kBobSid,
                                       "E:\\Documents and Settings\\bob"));
}

class UnloadedUserRun : public testing::TestWithParam<UnloadedUserCase> {};

TEST_P(UnloadedUserRun, IsNamedWithWhatToDoAndTheRunIsIncomplete) {
    const UnloadedUserCase& c = GetParam();
    ImageCopy image("infected-xp");
    c.plant(image.Path());
    const ShortRun run = RunMendrix(image, {});

    EXPECT_EQ(run.exitCode, 2) << run.output;
    ExpectNoCleanEnding(run);
    const std::string line = std::string("registry: HKEY_USERS\\") + kBobSid + ": " + c.hiveFile +
                             " (WARNING: could not be loaded; this user's entries were not checked)";
    EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    EXPECT_NE(run.output.find(std::string("mendrix: the registry of the user ") + kBobSid + " (" + c.hiveFile + ")"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(c.advice), std::string::npos) << run.output;
    ASSERT_EQ(run.report["shortfalls"]["unloadedUsers"].size(), 1u) << run.report.dump(2);
    EXPECT_EQ(run.report["shortfalls"]["unloadedUsers"][0]["sid"], kBobSid);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, UnloadedUserRun,
    testing::Values(UnloadedUserCase{"ProfileFolderIsALink", ProfileFolderIsALink,
                                     "C:\\Documents and Settings\\bob", "not links to elsewhere"},
                    UnloadedUserCase{"HiveFileIsALink", HiveFileIsALink,
                                     "C:\\Documents and Settings\\bob\\ntuser.dat", "not links to elsewhere"},
                    UnloadedUserCase{"ProfileOnAnotherDrive", ProfileOnAnotherDrive, "E:\\Documents and Settings\\bob",
                                     "drive E: is not a drive of the image. List it in machine.json"}),
    [](const testing::TestParamInfo<UnloadedUserCase>& info) { return info.param.name; });

}  // namespace
