// The registry repair group on test machines: the walker's places, the actions of the passes and
// their log lines, and the users' hives loaded around them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "RegistryFixture.h"
#include "app/RemovalState.h"
#include "hive/Hive.h"
#include "registry/RunRegistryFixes.h"
#include "win32/image.h"

using namespace regtest;

namespace {

const std::string kVendorKey = "SOFTWARE\\Vendor";

// Alice, Bob and Carol each hold "Marker" under Software\Vendor, and a row deletes it.
const char kMarkerForEveryUser[] = R"(
[HKEY_CURRENT_USER\Software\Vendor]
"Marker"="alice"

[HKEY_USERS\S-1-5-21-1004336348-1177238915-682003330-1004\Software\Vendor]
"Marker"="bob"

[HKEY_USERS\S-1-5-21-1004336348-1177238915-682003330-1005\Software\Vendor]
"Marker"="carol"
)";
const RegistryValueRow kMarkerRow[] = {{"HKCU\\Software\\Vendor", "Marker"}, {nullptr, nullptr}};

std::string MarkerLine(const char* sid) {
    return std::string("registry: HKEY_USERS\\") + sid + "\\Software\\Vendor: Marker (value deleted)";
}

// What a hive file holds, read from the disk after the image has been closed.
bool HiveHoldsValue(const std::filesystem::path& file, const char* keyPath, const char* name) {
    const win32::hive::Hive hive = win32::hive::Hive::Open(file, win32::hive::OpenMode::ReadOnly);
    const auto key = hive.FindKeyPath(keyPath);
    return key && hive.FindValue(*key, name).has_value();
}

}  // namespace

TEST_F(RegistryFix, OnlyTheListedRootPrefixesWrittenAsListedAreKeyPaths) {
    machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
"Lower"="1"
"Unknown"="2"
"Short"="3"
"Long"="4"
)");
    const RegistryValueRow rows[] = {{"hklm\\SOFTWARE\\Vendor", "Lower"},
                                     {"HKEY_MACHINE\\SOFTWARE\\Vendor", "Unknown"},
                                     {"HKLM\\SOFTWARE\\Vendor", "Short"},
                                     {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", "Long"},
                                     {nullptr, nullptr}};
    definition_.RegistryValueDeleteTable = rows;
    Open();
    RunRegistryFixes();

    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Lower"), "1");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Unknown"), "2");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Short"), "<no value>");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Long"), "<no value>");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "registry: HKLM\\SOFTWARE\\Vendor: Short (value deleted)",
                              "registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor: Long (value deleted)",
                              "",
                          }));
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 2);
}

TEST_F(RegistryFix, ACurrentUserRowActsUnderEveryUserKeyWhereTheValueIs) {
    machine_.Description()["loggedOnUsers"] = {kSystem};
    machine_.AddRegistry(R"(
[HKEY_USERS\.DEFAULT\Software\Vendor]
"Marker"="default"

[HKEY_USERS\S-1-5-18\Software\Vendor]
"Marker"="system"
"Kept"="x"

[HKEY_CURRENT_USER\Software\Vendor]
"Kept"="alice"
)");
    const RegistryValueRow rows[] = {{"HKEY_CURRENT_USER\\Software\\Vendor", "Marker"},
                                     {"HKCU\\Software\\Vendor", "Kept"},
                                     {nullptr, nullptr}};
    definition_.RegistryValueDeleteTable = rows;
    Open();
    RunRegistryFixes();

    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "registry: HKEY_USERS\\.DEFAULT\\Software\\Vendor: Marker (value deleted)",
                              "registry: HKEY_USERS\\S-1-5-18\\Software\\Vendor: Marker (value deleted)",
                              "registry: HKEY_USERS\\S-1-5-18\\Software\\Vendor: Kept (value deleted)",
                              std::string("registry: HKEY_USERS\\") + kAlice + "\\Software\\Vendor: Kept (value deleted)",
                              "",
                          }));
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 4);
    EXPECT_EQ(ValueOf(HKEY_CURRENT_USER, "Software\\Vendor", "Kept"), "<no value>");
}

TEST_F(RegistryFix, TheHivesOfUsersWhoAreNotLoggedOnAreLoadedAroundThePassesOnly) {
    machine_.AddRegistry(kMarkerForEveryUser);
    machine_.AddRegistry(R"(
[HKEY_USERS\S-1-5-21-1004336348-1177238915-682003330-1004\Software\Vendor]
"Other"="bob"
)");
    definition_.RegistryValueDeleteTable = kMarkerRow;
    Open();
    const auto bobHive = machine_.HostPath("C:\\Documents and Settings\\bob\\NTUSER.DAT");
    RunRegistryFixes();

    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              MarkerLine(kAlice),
                              MarkerLine(kBob),
                              MarkerLine(kCarol),
                              "",
                          }));
    std::vector<std::string> loaded;
    for (const auto& event : Events("RegLoadKey")) loaded.push_back(event["key"]);
    std::vector<std::string> unloaded;
    for (const auto& event : Events("RegUnLoadKey")) unloaded.push_back(event["key"]);
    const std::vector<std::string> others = {std::string("HKEY_USERS\\") + kBob, std::string("HKEY_USERS\\") + kCarol};
    EXPECT_EQ(loaded, others);
    EXPECT_EQ(unloaded, others);
    EXPECT_FALSE(KeyExists(HKEY_USERS, kBob));
    EXPECT_TRUE(KeyExists(HKEY_USERS, kAlice));

    EXPECT_FALSE(HiveHoldsValue(bobHive, "Software\\Vendor", "Marker")) << "written back when unloaded";
    EXPECT_TRUE(HiveHoldsValue(bobHive, "Software\\Vendor", "Other"));
}

TEST_F(RegistryFix, AProfileWhoseFolderWasDeletedIsPassedOverSilently) {
    machine_.AddRegistry(kMarkerForEveryUser);
    definition_.RegistryValueDeleteTable = kMarkerRow;
    machine_.Build();
    std::filesystem::remove_all(machine_.Image() / "C" / "Documents and Settings" / "bob");
    Open();
    RunRegistryFixes();

    EXPECT_EQ(LogLines(), (std::vector<std::string>{MarkerLine(kAlice), MarkerLine(kCarol), ""}));
    ASSERT_EQ(Events("RegLoadKey").size(), 1u);
    EXPECT_EQ(Events("RegLoadKey")[0]["key"], std::string("HKEY_USERS\\") + kCarol);
}

// A hive that is no hive at all, one cut after its first bin, and one whose root key points
// outside its cells.
struct UserHiveDamage {
    const char* name;
    std::string (*make)(std::string hive);
};

void PrintTo(const UserHiveDamage& c, std::ostream* out) { *out << c.name; }

class DamagedUserHive : public RegistryFix, public testing::WithParamInterface<UserHiveDamage> {};

TEST_P(DamagedUserHive, IsSkippedUntouchedWithALineWhileTheOthersAreFixed) {
    machine_.AddRegistry(kMarkerForEveryUser);
    // Enough data for Bob's hive to span more than its first bin.
    std::string padding;
    for (int i = 0; i < 6000; ++i) padding += i == 0 ? "00" : ",00";
    machine_.AddRegistry(std::string("[HKEY_USERS\\") + kBob + "\\Software\\Vendor]\n\"Padding\"=hex:" + padding + "\n");
    definition_.RegistryValueDeleteTable = kMarkerRow;
    machine_.Build();
    const auto bobHive = machine_.Image() / "C" / "Documents and Settings" / "bob" / "NTUSER.DAT";
    const std::string damaged = GetParam().make(test::ReadFileText(bobHive));
    {
        std::ofstream(bobHive, std::ios::binary | std::ios::trunc) << damaged;
    }
    Open();
    RunRegistryFixes();

    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              std::string("registry: HKEY_USERS\\") + kBob +
                                  ": C:\\Documents and Settings\\bob\\ntuser.dat (WARNING: could not be fixed)",
                              MarkerLine(kAlice),
                              MarkerLine(kCarol),
                              "",
                          }));
    EXPECT_EQ(win32::CloseMachineImage(), "");
    EXPECT_EQ(test::ReadFileText(bobHive), damaged);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedUserHive,
    testing::Values(UserHiveDamage{"NoHiveAtAll", [](std::string) { return std::string(12288, '\x5A'); }},
                    UserHiveDamage{"CutAfterItsFirstBin", [](std::string hive) { return hive.substr(0, 0x2000); }},
                    UserHiveDamage{"SubkeyListOutsideItsCells",
                                   [](std::string hive) {
                                       std::uint32_t root = 0;
                                       std::memcpy(&root, hive.data() + 0x24, 4);
                                       const std::uint32_t outside = 0x7FFFFFF0;
                                       std::memcpy(hive.data() + 0x1000 + root + 4 + 28, &outside, 4);
                                       return hive;
                                   }}),
    [](const testing::TestParamInfo<UserHiveDamage>& info) { return info.param.name; });

TEST_F(RegistryFix, Windows9xLoadsNoHiveAndFixesTheDefaultUser) {
    machine_.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 10}, {"build", 2222}};
    machine_.AddRegistry(R"(
[HKEY_USERS\.DEFAULT\Software\Vendor]
"Marker"="default"
)");
    const RegistryValueRow rows[] = {{"HKEY_CURRENT_USER\\Software\\Vendor", "Marker"}, {nullptr, nullptr}};
    definition_.RegistryValueDeleteTable = rows;
    Open();
    RunRegistryFixes();

    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "registry: HKEY_USERS\\.DEFAULT\\Software\\Vendor: Marker (value deleted)",
                              "",
                          }));
    EXPECT_TRUE(Events("RegLoadKey").empty());
    EXPECT_TRUE(Events("RegUnLoadKey").empty());
}

TEST_F(RegistryFix, AtMeansTheDefaultValue) {
    machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
@="default"
"Other"="kept"
)");
    const RegistryValueRow rows[] = {{"HKLM\\SOFTWARE\\Vendor", "@"}, {nullptr, nullptr}};
    definition_.RegistryValueDeleteTable = rows;
    Open();
    RunRegistryFixes();

    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, ""), "<no value>");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Other"), "kept");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"registry: HKLM\\SOFTWARE\\Vendor: (Default value was cleared)", ""}));
}

TEST_F(RegistryFix, AnEmptyValueNameDeletesTheKeyWithEverythingBelowItInOneLine) {
    machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Tree\A\A1]
"v"="1"

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Tree\A\A2]

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Tree\B]

[HKEY_CURRENT_USER\Software\Vendor\Tree\C\C1]
)");
    const RegistryValueRow rows[] = {{"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tree", ""},
                                     {"HKCU\\Software\\Vendor\\Tree", ""},
                                     {"HKLM\\SOFTWARE\\Vendor\\Missing", ""},
                                     {nullptr, nullptr}};
    definition_.RegistryValueDeleteTable = rows;
    Open();
    RunRegistryFixes();

    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Tree"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kVendorKey));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Vendor\\Tree"));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tree (key deleted)",
                              std::string("registry: HKEY_USERS\\") + kAlice + "\\Software\\Vendor\\Tree (key deleted)",
                              "",
                          }));
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 2);
}

TEST_F(RegistryFix, AKeyThatDeniesAdministratorsIsDeletedAfterOneResetOfItsList) {
    machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Locked\Inner]

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\OnlyDelete]
)");
    machine_.Description()["registryAccess"] = {
        {{"key", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Locked"}, {"deny", {"DELETE", "KEY_ENUMERATE_SUB_KEYS"}}},
        {{"key", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Locked\\Inner"}, {"deny", {"KEY_READ", "KEY_WRITE", "DELETE"}}},
        {{"key", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\OnlyDelete"}, {"deny", {"DELETE"}}},
    };
    const RegistryValueRow rows[] = {{"HKLM\\SOFTWARE\\Vendor\\Locked", ""},
                                     {"HKLM\\SOFTWARE\\Vendor\\OnlyDelete", ""},
                                     {nullptr, nullptr}};
    definition_.RegistryValueDeleteTable = rows;
    Open();
    RunRegistryFixes();

    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Locked"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\OnlyDelete"));
    std::vector<std::string> resets;
    for (const auto& event : Events("RegSetKeySecurity")) {
        resets.push_back(event["key"]);
        EXPECT_EQ(event["granted"], KEY_ALL_ACCESS) << event.dump();
    }
    EXPECT_EQ(resets, (std::vector<std::string>{"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Locked",
                                                "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Locked\\Inner",
                                                "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\OnlyDelete"}));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"registry: HKLM\\SOFTWARE\\Vendor\\Locked (key deleted)",
                                                    "registry: HKLM\\SOFTWARE\\Vendor\\OnlyDelete (key deleted)", ""}));
}

// The key stays, and the log says that its row was not fixed.
TEST_F(RegistryFix, AKeyWhoseListCannotBeChangedStaysWithAWarning) {
    machine_.AddRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Owned]\n");
    machine_.Description()["registryAccess"] = {
        {{"key", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Owned"}, {"deny", {"DELETE", "WRITE_DAC"}}}};
    const RegistryValueRow rows[] = {{"HKLM\\SOFTWARE\\Vendor\\Owned", ""}, {nullptr, nullptr}};
    definition_.RegistryValueDeleteTable = rows;
    Open();
    RunRegistryFixes();

    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Owned"));
    EXPECT_TRUE(Events("RegSetKeySecurity").empty());
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"registry: HKLM\\SOFTWARE\\Vendor\\Owned (WARNING: could not be fixed)"}));
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 0);
}

TEST(RegistryFixPassThree, SetsAnExistingNumberThatDiffersAndCreatesNothing) {
    const struct {
        const char* stored;  // .reg data of "Start", or null for none
        std::string after;
        std::vector<std::string> lines;
    } cases[] = {
        {"dword:00000004", "2",
         {"registry: HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess: Start (value set to "
          "0x00000002 (2))",
          ""}},
        {"dword:00000002", "2", {}},
        {nullptr, "<no value>", {}},
    };
    for (const auto& c : cases) {
        test::TestMachine machine;
        machine.AddRegistry(std::string(R"(
[HKEY_LOCAL_MACHINE\SYSTEM\Select]
"Current"=dword:00000001

[HKEY_LOCAL_MACHINE\SYSTEM\ControlSet001\Services\SharedAccess]
)") + (c.stored ? std::string("\"Start\"=") + c.stored : std::string()));
        ThreatDefinition definition = DefinitionWithoutRegistryRows();
        const RegistryDwordRow rows[] = {
            {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess", "Start", 2},
            {nullptr, nullptr, 0}};
        definition.RegistryDwordTable = rows;
        ScopedThreatDefinition scoped(definition);
        OpenForRegistryGroup(machine);
        RunRegistryFixes();

        const char* label = c.stored ? c.stored : "absent";
        EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, "SYSTEM\\ControlSet001\\Services\\SharedAccess", "Start"), c.after)
            << label;
        EXPECT_EQ(CloseLogLines(machine), c.lines) << label;
    }
}

// The shipped row that starts SharedAccess with Windows restores the firewall of Windows XP and
// Server 2003, which the worm switches off. From Windows Vista on the name belongs to connection
// sharing, which Windows ships to start on demand or not at all: the stock value stays.
TEST(RegistryFixPassThree, StartsSharedAccessOnlyOnTheWindowsWhoseFirewallItIs) {
    const struct {
        const char* windows;
        int major;
        int minor;
        const char* stored;
        std::string after;
    } cases[] = {
        {"Windows2000", 5, 0, "dword:00000004", "2"},
        {"WindowsXP", 5, 1, "dword:00000004", "2"},
        {"WindowsServer2003", 5, 2, "dword:00000004", "2"},
        {"WindowsVista", 6, 0, "dword:00000003", "3"},
        {"Windows7", 6, 1, "dword:00000004", "4"},
        {"Windows10", 10, 0, "dword:00000003", "3"},
    };
    for (const auto& c : cases) {
        test::TestMachine machine;
        machine.Description()["windows"] = {{"platform", "NT"}, {"major", c.major}, {"minor", c.minor}};
        machine.AddRegistry(std::string(R"(
[HKEY_LOCAL_MACHINE\SYSTEM\Select]
"Current"=dword:00000001

[HKEY_LOCAL_MACHINE\SYSTEM\ControlSet001\Services\SharedAccess]
"Start"=)") + c.stored);
        ThreatDefinition definition = DefinitionWithoutRegistryRows();
        definition.RegistryDwordTable = TolvaneDefinition().RegistryDwordTable;
        ScopedThreatDefinition scoped(definition);
        OpenForRegistryGroup(machine);
        RunRegistryFixes();

        EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, "SYSTEM\\ControlSet001\\Services\\SharedAccess", "Start"), c.after)
            << c.windows;
        const std::vector<std::string> set = {
            "registry: HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess: Start (value set to "
            "0x00000002 (2))",
            ""};
        EXPECT_EQ(CloseLogLines(machine), c.after == "2" ? set : std::vector<std::string>{}) << c.windows;
    }
}
