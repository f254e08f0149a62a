// The later passes of the registry repair, the "allvalues" keyword, names too long for their
// buffers, and the group run twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RegistryFixture.h"
#include "app/ActionLog.h"
#include "app/RemovalState.h"
#include "registry/RunRegistryFixes.h"

using namespace regtest;

namespace {

const std::string kVendorKey = "SOFTWARE\\Vendor";

const std::uint8_t kPattern[] = {'a', 'b', 'c'};
const std::uint8_t kNewData[] = {'f', 'i', 'x', 'e', 'd'};

// One case of the restore pass: the record's match kind and flags, and the value it meets.
struct RestoreCase {
    std::uint32_t flags;
    DWORD recordType;
    const char* storedValue;  // .reg data of "Data", or null for none
    bool restored;
};

std::string RestoreLabel(const RestoreCase& c) {
    return "flags " + std::to_string(c.flags) + ", type " + std::to_string(c.recordType) + ", " +
           (c.storedValue ? c.storedValue : "absent");
}

}  // namespace

TEST(RegistryFixRestore, RewritesAValueWhoseDataMatchesAsTheKindAsks) {
    // "xxABCyy", "abc", "ABC", "abd", "xyz" as REG_BINARY, and "xxABCyy" as a string.
    const char* kUpperInside = "hex:78,78,41,42,43,79,79";
    const char* kLower = "hex:61,62,63";
    const char* kUpper = "hex:41,42,43";
    const char* kOther = "hex:61,62,64";
    const char* kWithout = "hex:78,79,7a";
    const char* kString = "\"xxABCyy\"";
    const RestoreCase cases[] = {
        {0x101, REG_BINARY, kUpperInside, true},   {0x001, REG_BINARY, kUpperInside, false},
        {0x101, REG_BINARY, kString, false},       {0x001, REG_BINARY, kLower, true},
        {0x002, REG_BINARY, kLower, true},         {0x002, REG_BINARY, kUpper, false},
        {0x102, REG_BINARY, kUpper, true},         {0x002, REG_BINARY, kUpperInside, false},
        {0x003, REG_BINARY, kWithout, true},       {0x003, REG_BINARY, kLower, false},
        {0x103, REG_BINARY, kUpperInside, false},  {0x003, REG_BINARY, kString, true},
        {0x004, REG_BINARY, kOther, true},         {0x004, REG_BINARY, kLower, false},
        {0x004, REG_BINARY, kString, true},        {0x005, REG_BINARY, kLower, false},
        {0x000, REG_BINARY, kLower, false},        {0x003, REG_BINARY, nullptr, false},
        {0x201, REG_BINARY, kLower, true},
    };
    for (const RestoreCase& c : cases) {
        test::TestMachine machine;
        machine.AddRegistry(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n") +
                            (c.storedValue ? std::string("\"Data\"=") + c.storedValue : std::string()));
        ThreatDefinition definition = DefinitionWithoutRegistryRows();
        const RegistryRestoreRecord record[] = {
            {c.flags, "HKLM\\SOFTWARE\\Vendor", "Data", c.recordType, kPattern, 3, kNewData, 5}};
        definition.RegistryPass6Table = record;
        ScopedThreatDefinition scoped(definition);
        OpenForRegistryGroup(machine);
        RunRegistryFixes();

        const std::vector<std::string> lines = CloseLogLines(machine);
        if (c.restored) {
            EXPECT_EQ(lines, (std::vector<std::string>{"registry: HKLM\\SOFTWARE\\Vendor: Data (restored)", ""}))
                << RestoreLabel(c);
            EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Data"), "fixed") << RestoreLabel(c);
            EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 1) << RestoreLabel(c);
        } else {
            EXPECT_TRUE(lines.empty()) << RestoreLabel(c);
            EXPECT_NE(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Data"), "fixed") << RestoreLabel(c);
        }
    }
}

TEST_F(RegistryFix, ARefusedRestoreIsWarnedAboutUnderTheRecordsOwnKeyPath) {
    machine_.AddRegistry(R"(
[HKEY_CURRENT_USER\Software\Vendor]
@=hex:61,62,63
"Data"=hex:61,62,63
)");
    machine_.Description()["registryWriteFaults"] = {
        {{"key", std::string("HKEY_USERS\\") + kAlice + "\\Software\\Vendor"}, {"error", 1450}}};
    const RegistryRestoreRecord record[] = {{1, "HKCU\\Software\\Vendor", "Data", REG_BINARY, kPattern, 3, kNewData, 5}};
    definition_.RegistryPass6Table = record;
    Open();
    RunRegistryFixes();

    // Both sweeps reach Alice's key: under HKEY_USERS and through her ProfileList entry.
    const std::string warning = "registry: HKCU\\Software\\Vendor: Data (WARNING: could not be fixed)";
    EXPECT_EQ(LogLines(), (std::vector<std::string>{warning, warning}));
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 0);
    EXPECT_EQ(ValueOf(HKEY_CURRENT_USER, "Software\\Vendor", "Data"), "abc");
}

// Each pass that changes a value says so when the registry refuses the change (a hive that cannot
// be written): the row is not fixed, and the log and the report name it with Windows' error.
TEST_F(RegistryFix, ARefusedChangeOfEveryPassIsWarnedAboutAndNotCounted) {
    machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
"Listed"="x"
"Equal"=dword:00000007
"Number"=dword:00000000
"Old"=dword:00000001
"Name"="Old Name"
)");
    machine_.Description()["registryWriteFaults"] = {{{"key", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor"}, {"error", 1016}}};
    const RegistryValueRow values[] = {{"HKLM\\SOFTWARE\\Vendor", "Listed"}, {nullptr, nullptr}};
    const RegistryDwordRow deletes[] = {{"HKLM\\SOFTWARE\\Vendor", "Equal", 7}, {nullptr, nullptr, 0}};
    const RegistryDwordRow numbers[] = {{"HKLM\\SOFTWARE\\Vendor", "Number", 2}, {nullptr, nullptr, 0}};
    const RegistryDwordPairRow changes[] = {{"HKLM\\SOFTWARE\\Vendor", "Old", 1, 3}, {nullptr, nullptr, 0, 0}};
    const RegistryStringRow strings[] = {{"HKLM\\SOFTWARE\\Vendor", "Name", "New Name"}, {nullptr, nullptr, nullptr}};
    definition_.RegistryValueDeleteTable = values;
    definition_.RegistryPass2Table = deletes;
    definition_.RegistryDwordTable = numbers;
    definition_.RegistryPass4Table = changes;
    definition_.RegistryPass5Table = strings;
    Open();
    RunRegistryFixes();

    std::vector<std::string> lines = LogLines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "registry: HKLM\\SOFTWARE\\Vendor: Equal (WARNING: could not be fixed)",
                         "registry: HKLM\\SOFTWARE\\Vendor: Listed (WARNING: could not be fixed)",
                         "registry: HKLM\\SOFTWARE\\Vendor: Name (WARNING: could not be fixed)",
                         "registry: HKLM\\SOFTWARE\\Vendor: Number (WARNING: could not be fixed)",
                         "registry: HKLM\\SOFTWARE\\Vendor: Old (WARNING: could not be fixed)",
                     }));
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 0);
    for (const RecordedAction& action : RecordedActions()) {
        EXPECT_EQ(action.Result, ActionResult::Failed) << action.Line;
        EXPECT_EQ(action.Error, 1016u) << action.Line;
    }
    EXPECT_EQ(RecordedActions().size(), 5u);
}

TEST_F(RegistryFix, ARestoredDefaultValueIsNamedDefault) {
    machine_.AddRegistry(R"(
[HKEY_CURRENT_USER\Software\Vendor]
@=hex:61,62,63
)");
    const RegistryRestoreRecord record[] = {{2, "HKCU\\Software\\Vendor", "@", REG_BINARY, kPattern, 3, kNewData, 5}};
    definition_.RegistryPass6Table = record;
    Open();
    RunRegistryFixes();

    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              std::string("registry: HKEY_USERS\\") + kAlice + "\\Software\\Vendor: (Default) (restored)",
                              ""}));
}

TEST_F(RegistryFix, PassesTwoFourAndFiveChangeOnlyWhatTheirRowsName) {
    machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
"Equal"=dword:00000007
"Differs"=dword:00000008
"Text"="7"
"Old"=dword:00000001
"New"=dword:00000002
"Elsewhere"=dword:00000005
"Name"="Old Name"
"Same"="WANTED"
@="x"
)");
    const RegistryDwordRow deletes[] = {{"HKLM\\SOFTWARE\\Vendor", "Equal", 7},
                                        {"HKLM\\SOFTWARE\\Vendor", "Differs", 7},
                                        {"HKLM\\SOFTWARE\\Vendor", "Text", 0x37},
                                        {nullptr, nullptr, 0}};
    const RegistryDwordPairRow changes[] = {{"HKLM\\SOFTWARE\\Vendor", "Old", 1, 3},
                                            {"HKLM\\SOFTWARE\\Vendor", "New", 1, 2},
                                            {"HKLM\\SOFTWARE\\Vendor", "Elsewhere", 1, 3},
                                            {nullptr, nullptr, 0, 0}};
    const RegistryStringRow strings[] = {{"HKLM\\SOFTWARE\\Vendor", "Name", "New Name"},
                                         {"HKLM\\SOFTWARE\\Vendor", "Same", "wanted"},
                                         {"HKLM\\SOFTWARE\\Vendor", "@", "y"},
                                         {"HKLM\\SOFTWARE\\Vendor", "Absent", "z"},
                                         {nullptr, nullptr, nullptr}};
    definition_.RegistryPass2Table = deletes;
    definition_.RegistryPass4Table = changes;
    definition_.RegistryPass5Table = strings;
    Open();
    RunRegistryFixes();

    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Equal"), "<no value>");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Differs"), "8");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Text"), "7");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Old"), "3");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "New"), "2");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Elsewhere"), "5");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Name"), "New Name");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Same"), "WANTED");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Absent"), "<no value>");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "registry: HKLM\\SOFTWARE\\Vendor: Equal (value deleted)",
                              "registry: HKLM\\SOFTWARE\\Vendor: Old (value set to 0x00000003 (3))",
                              "registry: HKLM\\SOFTWARE\\Vendor: Name (value set to \"New Name\")",
                              "registry: HKLM\\SOFTWARE\\Vendor: (Default) (value set to \"y\")",
                              "",
                          }));
}

TEST_F(RegistryFix, PassThreePrintsTheNumberInHexadecimalAndAsASignedNumber) {
    machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
"Negative"=dword:00000000
)");
    const RegistryDwordRow rows[] = {{"HKLM\\SOFTWARE\\Vendor", "Negative", 0xFFFFFF9D}, {nullptr, nullptr, 0}};
    definition_.RegistryDwordTable = rows;
    Open();
    RunRegistryFixes();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "registry: HKLM\\SOFTWARE\\Vendor: Negative (value set to 0xFFFFFF9D (-99))", ""}));
}

TEST_F(RegistryFix, AllValuesActsOnEveryValueTheKeyHoldsByItsOwnName) {
    machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Spill]
@="d"
"One"="1"
"Two"="2"

[HKEY_CURRENT_USER\Software\Vendor\Spill]
"Three"="3"

[HKEY_USERS\.DEFAULT\Software\Vendor\Spill]
)");
    const RegistryValueRow rows[] = {{"HKLM\\SOFTWARE\\Vendor\\Spill", "AllValues"},
                                     {"HKCU\\Software\\Vendor\\Spill", "allvalues"},
                                     {nullptr, nullptr}};
    definition_.RegistryValueDeleteTable = rows;
    Open();
    RunRegistryFixes();

    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "registry: HKLM\\SOFTWARE\\Vendor\\Spill: (Default value was cleared)",
                              "registry: HKLM\\SOFTWARE\\Vendor\\Spill: One (value deleted)",
                              "registry: HKLM\\SOFTWARE\\Vendor\\Spill: Two (value deleted)",
                              std::string("registry: HKEY_USERS\\") + kAlice + "\\Software\\Vendor\\Spill: Three (value deleted)",
                              "",
                          }));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Spill"));
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 4);
}

TEST_F(RegistryFix, NamesAndPlacesTooLongForTheirBuffersAreSkippedNotCut) {
    // A sub-path of 1000 characters: with ".DEFAULT\" in front it fits the 1024-byte buffer, with
    // a user's SID in front it does not.
    const std::string subPath = std::string(250, 'k') + "\\" + std::string(250, 'l') + "\\" + std::string(250, 'm') +
                                "\\" + std::string(247, 'n');
    ASSERT_EQ(subPath.size(), 1000u);
    machine_.AddRegistry("[HKEY_USERS\\.DEFAULT\\" + subPath + "]\n\"Marker\"=\"d\"\n\n[HKEY_CURRENT_USER\\" + subPath +
                         "]\n\"Marker\"=\"a\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n\"" + std::string(1024, 'v') +
                         "\"=\"long\"\n\"" + std::string(1023, 'v') + "\"=\"cut\"\n\"Short\"=\"s\"\n");
    const std::string userRow = "HKCU\\" + subPath;
    const std::string longRoot = "HKLM\\SOFTWARE\\" + std::string(1020, 'x');
    const std::string longName(1024, 'v');
    const std::string cutName(1023, 'v');
    const RegistryValueRow rows[] = {{userRow.c_str(), "Marker"},
                                     {longRoot.c_str(), "Short"},
                                     {"HKLM\\SOFTWARE\\Vendor", longName.c_str()},
                                     {"HKLM\\SOFTWARE\\Vendor", "Short"},
                                     {nullptr, nullptr}};
    definition_.RegistryValueDeleteTable = rows;
    Open();
    RunRegistryFixes();

    EXPECT_EQ(ValueOf(HKEY_USERS, ".DEFAULT\\" + subPath, "Marker"), "<no value>");
    EXPECT_EQ(ValueOf(HKEY_CURRENT_USER, subPath, "Marker"), "a");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, longName.c_str()), "long");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, cutName.c_str()), "cut");
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kVendorKey, "Short"), "<no value>");
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 2);
}

TEST_F(RegistryFix, TheGroupRunTwiceFixesNothingTheSecondTimeButEndsWithABlankLineAgain) {
    machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
"Marker"="1"
"Count"=dword:00000004
)");
    const RegistryValueRow deletes[] = {{"HKLM\\SOFTWARE\\Vendor", "Marker"}, {nullptr, nullptr}};
    const RegistryDwordRow numbers[] = {{"HKLM\\SOFTWARE\\Vendor", "Count", 2}, {nullptr, nullptr, 0}};
    definition_.RegistryValueDeleteTable = deletes;
    definition_.RegistryDwordTable = numbers;
    Open();
    RunRegistryFixes();
    RunRegistryFixes();

    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "registry: HKLM\\SOFTWARE\\Vendor: Marker (value deleted)",
                              "registry: HKLM\\SOFTWARE\\Vendor: Count (value set to 0x00000002 (2))",
                              "",
                              "",
                          }));
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 2);
}

TEST_F(RegistryFix, TheShippedRowsNameTheFirewallEntryByTheExpandedProgramPath) {
    machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SYSTEM\Select]
"Current"=dword:00000001

[HKEY_LOCAL_MACHINE\SYSTEM\ControlSet001\Services\SharedAccess\Parameters\FirewallPolicy\StandardProfile\AuthorizedApplications\List]
"C:\\WINDOWS\\services.exe"="C:\\WINDOWS\\services.exe:*:Enabled:services"
"C:\\WINDOWS\\explorer.exe"="C:\\WINDOWS\\explorer.exe:*:Enabled:explorer"
)");
    definition_ = TolvaneDefinition();
    Open();
    RunRegistryFixes();

    const std::string list =
        "SYSTEM\\ControlSet001\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile\\"
        "AuthorizedApplications\\List";
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, list, "C:\\WINDOWS\\services.exe"), "<no value>");
    EXPECT_NE(ValueOf(HKEY_LOCAL_MACHINE, list, "C:\\WINDOWS\\explorer.exe"), "<no value>");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "registry: HKEY_LOCAL_MACHINE\\" + list + ": C:\\WINDOWS\\services.exe (value deleted)",
                              "",
                          }));
}
