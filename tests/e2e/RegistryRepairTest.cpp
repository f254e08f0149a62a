// The registry repair on the infected sample machine: every value of the shipped deletion rows
// goes from the machine and from every user, the two numbers are set, and the hives on the disk
// show it, read by hivex's own tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Log.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "e2e/ImageCopy.h"
#include "e2e/SampleHives.h"
#include "platform/ApiTable.h"
#include "platform/Platform.h"
#include "registry/RunRegistryFixes.h"
#include "support/HiveLogFiles.h"
#include "support/RunProgram.h"
#include "win32/image.h"

namespace {

namespace fs = std::filesystem;
using test::HiveHolds;
using test::StoredPlace;

constexpr char kBob[] = "S-1-5-21-1004336348-1177238915-682003330-1004";

// Runs the registry repair on the image in this process, its log at C:\registry.log; returns
// the number of entries it fixed.
int RepairRegistryOf(const test::ImageCopy& image) {
    ResetRemovalState();
    EXPECT_EQ(win32::OpenMachineImage(image.Path()), "");
    IdentifyPlatform();
    LoadApiTable();
    AllocateRunBuffers();
    CreateLogFile("C:\\registry.log");
    RunRegistryFixes();
    CloseLogFile();
    FreeRunBuffers();
    const int fixed = RemovalCounters.FixedRegistryEntries;
    EXPECT_EQ(win32::CloseMachineImage(), "");
    return fixed;
}

}  // namespace

TEST(RegistryRepair, CleansTheMachineAndEveryUserOfTheInfectedSample) {
    test::ImageCopy image("infected-xp");
    const std::vector<StoredPlace> places = test::PlacesOfTheDeletionRows(image.Path());
    std::size_t planted = 0;
    for (const StoredPlace& place : places) planted += HiveHolds(place) ? 1 : 0;
    ASSERT_EQ(planted, 70u) << "the sample holds every row's value for the machine and its three users";

    EXPECT_EQ(RepairRegistryOf(image), 72);
    for (const StoredPlace& place : places) {
        EXPECT_FALSE(HiveHolds(place)) << place.file << " " << place.key << " " << place.value;
    }
    const fs::path config = image.Path() / "C" / "WINDOWS" / "system32" / "config";
    EXPECT_EQ(test::HiveValue({config / "SYSTEM", "\\ControlSet001\\Services\\SharedAccess", "Start"}), "2");
    EXPECT_EQ(test::HiveValue({config / "SOFTWARE", "\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", "SFCDisable"}), "0");
    // What the threat did not write stays.
    EXPECT_TRUE(HiveHolds({config / "SOFTWARE", "\\Microsoft\\Windows\\CurrentVersion\\Run", "TaskTray"}));
    EXPECT_TRUE(HiveHolds({image.Path() / "C" / "Documents and Settings" / "bob" / "NTUSER.DAT",
                           "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "ctfmon.exe"}));

    const std::vector<std::string> lines = test::LogLines(test::ReadFileText(image.Path() / "C" / "registry.log"));
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("registry: HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\SharedAccess\\Parameters\\"
                    "FirewallPolicy\\DomainProfile\\AuthorizedApplications\\List: C:\\WINDOWS\\services.exe (value "
                    "deleted)"));
    EXPECT_TRUE(has(std::string("registry: HKEY_USERS\\") + kBob +
                    "\\Software\\Microsoft\\Internet Explorer: Msrewfdarh (value deleted)"));
    EXPECT_TRUE(has("registry: HKEY_USERS\\.DEFAULT\\System\\CurrentControlSet\\Control\\Lsa: WINRUN (value deleted)"));
    EXPECT_TRUE(has("registry: HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess: Start (value set "
                    "to 0x00000002 (2))"));
    EXPECT_TRUE(has("registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon: "
                    "SFCDisable (value set to 0x00000000 (0))"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("registry: "); }),
              72);

    // Bob's hive was loaded for the repair and is unloaded again; Alice's, in use, was neither.
    std::vector<std::string> loads;
    for (const char* kind : {"RegLoadKey", "RegUnLoadKey"}) {
        for (const auto& event : test::JournalEvents(image, kind)) loads.push_back(kind + (" " + event["key"].get<std::string>()));
    }
    EXPECT_EQ(loads, (std::vector<std::string>{std::string("RegLoadKey HKEY_USERS\\") + kBob,
                                               std::string("RegUnLoadKey HKEY_USERS\\") + kBob}));
}

namespace {

struct LeftHive {
    const char* name;
    const char* logName;  // "" for a hive whose own header says a write was in progress
};

void PrintTo(const LeftHive& c, std::ostream* out) { *out << c.name; }

class HiveWithPendingChanges : public testing::TestWithParam<LeftHive> {};

// Windows has changes of SOFTWARE that are not in its file yet: the removal reads the hive without
// them, so it changes nothing in it (Windows would drop its log), says so in the log, the report
// and on standard error with what to do, and exits 3; the other hives are repaired. /DETECT warns
// that its view of the hive may be stale.
TEST_P(HiveWithPendingChanges, IsLeftUnwrittenWithAdviceAndExitCodeThree) {
    test::ImageCopy image("infected-xp");
    const fs::path config = image.Path() / "C" / "WINDOWS" / "system32" / "config";
    const std::string hive = test::ReadFileText(config / "SOFTWARE");
    const std::string cause = GetParam().logName[0] == '\0'
                                  ? std::string("its header says a write to it was in progress")
                                  : "its transaction log " + std::string(GetParam().logName) + " holds changes that are not in it yet";
    if (GetParam().logName[0] == '\0') {
        std::ofstream(config / "SOFTWARE", std::ios::binary)
            << test::WithSequences(hive, test::HiveSequence(hive) + 1, test::HiveSequence(hive));
    } else if (std::string(GetParam().logName).ends_with(".LOG")) {
        std::ofstream(config / GetParam().logName, std::ios::binary) << test::OldLog(hive, test::HiveSequence(hive) + 1, true);
    } else {
        std::ofstream(config / GetParam().logName, std::ios::binary) << test::NewLog(hive, {test::HiveSequence(hive) + 1});
    }
    const std::string before = test::ReadFileText(config / "SOFTWARE");
    const std::string named = "mendrix: the registry hive " + (config / "SOFTWARE").string() +
                              " (HKEY_LOCAL_MACHINE\\SOFTWARE): " + cause + ". This run read the hive without those changes";
    const std::string advice = "Start that Windows once and shut it down, so that it puts the changes of its log into the "
                               "hive, then run mendrix again.";

    const auto detect = test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S", "/DETECT"});
    EXPECT_EQ(detect.exitCode, 1) << detect.output;
    EXPECT_NE(detect.output.find(named + ": what it found there may be stale."), std::string::npos) << detect.output;
    EXPECT_NE(detect.output.find(advice), std::string::npos) << detect.output;

    const auto removal =
        test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S", "/REPORT=C:\\REMOVAL.JSON"});
    EXPECT_EQ(removal.exitCode, 3) << removal.output;
    EXPECT_NE(removal.output.find(named + " and did not change it: nothing in it was fixed."), std::string::npos)
        << removal.output;
    EXPECT_NE(removal.output.find(advice), std::string::npos) << removal.output;
    EXPECT_EQ(test::ReadFileText(config / "SOFTWARE"), before);
    EXPECT_EQ(test::HiveValue({config / "SYSTEM", "\\ControlSet001\\Services\\SharedAccess", "Start"}), "2");

    const std::vector<std::string> lines = test::LogLines(test::ReadFileText(image.Path() / "C" / "Kestrom.log"));
    const std::string unfixed = "registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon: "
                                "SFCDisable (WARNING: could not be fixed)";
    EXPECT_NE(std::find(lines.begin(), lines.end(), unfixed), lines.end());
    const auto report = nlohmann::json::parse(test::ReadFileText(image.Path() / "C" / "REMOVAL.JSON"));
    long refused = 0;
    for (const auto& action : report["actions"]) {
        if (action["result"] == "failed" && action["kind"] == "registry value" &&
            action["error"] == 1016)  // ERROR_REGISTRY_IO_FAILED
            ++refused;
    }
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Logs, HiveWithPendingChanges,
                         testing::Values(LeftHive{"WriteInProgress", ""}, LeftHive{"OldLog", "SOFTWARE.LOG"},
                                         LeftHive{"NewLog", "SOFTWARE.LOG1"}),
                         [](const testing::TestParamInfo<LeftHive>& info) { return info.param.name; });

}  // namespace

// The same infected machine described as Windows 7, as a drive of it cleaned offline reads: the
// worm's values go all the same, but SharedAccess, there connection sharing and not the firewall,
// keeps the start it was found with.
TEST(RegistryRepair, LeavesTheStartOfConnectionSharingOnWindows7) {
    test::ImageCopy image("infected-xp");
    const fs::path description = image.Path() / "machine.json";
    nlohmann::json machine = nlohmann::json::parse(test::ReadFileText(description));
    machine["windows"]["major"] = 6;
    machine["windows"]["minor"] = 1;
    machine["windows"]["build"] = 7601;
    std::ofstream(description) << machine.dump(2);

    EXPECT_EQ(RepairRegistryOf(image), 71);
    const fs::path config = image.Path() / "C" / "WINDOWS" / "system32" / "config";
    EXPECT_EQ(test::HiveValue({config / "SYSTEM", "\\ControlSet001\\Services\\SharedAccess", "Start"}), "4");
    EXPECT_EQ(test::HiveValue({config / "SOFTWARE", "\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", "SFCDisable"}), "0");
    const std::vector<std::string> lines = test::LogLines(test::ReadFileText(image.Path() / "C" / "registry.log"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("SharedAccess: Start") != std::string::npos; }),
              0);
}
