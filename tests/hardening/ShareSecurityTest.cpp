// Locking shares down, judged by what the image holds afterwards: the descriptors of machine.json
// on the NT family, the LanMan keys and their stored passwords on the 9x family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/FileScanMachine.h"
#include "hardening/ShareSecurity.h"
#include "netapi/SharePasswords.h"
#include "platform/ProcedureCast.h"
#include "registry/Registry.h"

namespace {

using nlohmann::json;

constexpr unsigned kFullControl = 0x1F01FF;
constexpr unsigned kReadOnly = 0x1200A9;

// The data of a REG_MULTI_SZ value in .reg text.
std::string MultiString(const std::vector<std::string>& lines) {
    std::string hex = "hex(7):";
    auto add = [&hex](unsigned char byte) {
        char text[4];
        std::snprintf(text, sizeof text, "%02x,", byte);
        hex += text;
    };
    for (const std::string& line : lines) {
        for (char c : line) {
            add(static_cast<unsigned char>(c));
            add(0);
        }
        add(0), add(0);
    }
    add(0), add(0);
    hex.pop_back();
    return hex;
}

std::string HexBytes(const std::vector<BYTE>& bytes) {
    std::string hex = "hex:";
    for (BYTE b : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, "%02x,", b);
        hex += text;
    }
    hex.pop_back();
    return hex;
}

const json kEveryoneFull = {{{"trustee", "Everyone"}, {"access", kFullControl}}};
const json kEveryoneRead = {{{"trustee", "Everyone"}, {"access", kReadOnly}}};
const json kAdministratorsOnly = {{{"trustee", "Administrators"}, {"access", kFullControl}}};

// An XP machine with drives C and D and three shares: PUBLIC open to everyone, DOCS readable by
// everyone, PLAIN without a descriptor.
void DescribeNtShares(test::TestMachine& machine) {
    machine.Description()["drives"] = {{{"letter", "C"}, {"type", "fixed"}, {"folder", "C"}},
                                       {{"letter", "D"}, {"type", "fixed"}, {"folder", "D"}},
                                       {{"letter", "E"}, {"type", "cdrom"}}};
    machine.AddRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=dword:00000001\n\n"
                        "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\lanmanserver\\Shares]\n"
                        "\"PUBLIC\"=" + MultiString({"Path=C:\\Public", "Remark=drop box", "Type=0"}) + "\n" +
                        "\"DOCS\"=" + MultiString({"Path=D:\\Docs", "Type=0"}) + "\n" +
                        "\"PLAIN\"=" + MultiString({"Path=C:\\Plain"}) + "\n");
    machine.Description()["shares"] = {{{"name", "PUBLIC"}, {"permissions", kEveryoneFull}},
                                       {{"name", "DOCS"}, {"permissions", kEveryoneRead}}};
}

json Described(const test::TestMachine& machine) {
    return json::parse(test::ReadFileText(machine.Image() / "machine.json"));
}

// The permissions machine.json gives a share, null when it gives none.
json PermissionsOf(const json& description, const std::string& share) {
    for (const json& entry : description.value("shares", json::array()))
        if (entry["name"] == share) return entry.value("permissions", json());
    return nullptr;
}

struct NtCase {
    const char* name;
    int fix;
    int deleteAdministrative;
    json machine;  // merged into the description
    int found;
    int secured;
    json publicAfter;
    json administrativeAfter;  // the hidden shares machine.json lists afterwards; null: still the drives'
    json driveShareAfter;      // the permissions of C$ afterwards
};

void PrintTo(const NtCase& c, std::ostream* out) { *out << c.name; }

class NtShares : public testing::TestWithParam<NtCase> {};

TEST_P(NtShares, OnlyOpenAndDriveSharesEndForAdministrators) {
    const NtCase& c = GetParam();
    test::TestMachine machine;
    DescribeNtShares(machine);
    machine.Description().update(c.machine);
    test::StartFileScan(machine);
    int found = -1;
    int secured = -1;

    SecureSharesNT(&found, &secured, c.fix, c.deleteAdministrative);

    EXPECT_EQ(found, c.found);
    EXPECT_EQ(secured, c.secured);
    const json after = Described(machine);
    EXPECT_EQ(PermissionsOf(after, "PUBLIC"), c.publicAfter);
    EXPECT_EQ(PermissionsOf(after, "DOCS"), kEveryoneRead);
    EXPECT_EQ(PermissionsOf(after, "PLAIN"), nullptr);
    EXPECT_EQ(after.value("administrativeShares", json()), c.administrativeAfter);
    EXPECT_EQ(PermissionsOf(after, "C$"), c.driveShareAfter);
    EXPECT_EQ(PermissionsOf(after, "D$"), c.driveShareAfter);
    EXPECT_TRUE(test::ScanLogLines(machine).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Switches, NtShares,
    testing::Values(
        NtCase{"FixLocksTheOpenShareAndTheDriveShares", 1, 0, json::object(), 3, 3, kAdministratorsOnly, nullptr,
               kAdministratorsOnly},
        NtCase{"FixAndDeleteLockTheOpenShareAndDeleteTheDriveShares", 1, 1, json::object(), 3, 1, kAdministratorsOnly,
               json::array(), nullptr},
        NtCase{"DeleteAloneLeavesTheListedSharesAlone", 0, 1, json::object(), 0, 0, kEveryoneFull, json::array(),
               nullptr},
        NtCase{"ARefusedShareStaysOpenAndUncounted", 1, 0,
               {{"shares", {{{"name", "PUBLIC"}, {"permissions", kEveryoneFull}, {"setInfoDenied", true}},
                            {{"name", "DOCS"}, {"permissions", kEveryoneRead}}}}},
               3, 2, kEveryoneFull, nullptr, kAdministratorsOnly},
        NtCase{"EveryoneWithLessThanFullControlIsNotOpen", 1, 0,
               {{"shares", {{{"name", "PUBLIC"}, {"permissions", {{{"trustee", "Everyone"}, {"access", 0x1301BF}}}}},
                            {{"name", "DOCS"}, {"permissions", kEveryoneRead}}}}},
               3, 2, {{{"trustee", "Everyone"}, {"access", 0x1301BF}}}, nullptr, kAdministratorsOnly}));

// Without GetNamedSecurityInfoA no share's descriptor is known, so none can be put back: every
// share keeps the Administrators-only descriptor rather than none.
TEST(NtShares, SharesOfUnknownDescriptorStayLocked) {
    test::TestMachine machine;
    DescribeNtShares(machine);
    machine.Description()["missingFunctions"] = {"GetNamedSecurityInfoA"};
    test::StartFileScan(machine);
    int found = 0;
    int secured = 0;

    SecureSharesNT(&found, &secured, 1, 0);

    EXPECT_EQ(found, 3);
    EXPECT_EQ(secured, 5);
    const json after = Described(machine);
    for (const char* share : {"PUBLIC", "DOCS", "PLAIN", "C$", "D$"})
        EXPECT_EQ(PermissionsOf(after, share), kAdministratorsOnly) << share;
}

TEST(NtShares, AMissingFunctionChangesNothing) {
    test::TestMachine machine;
    DescribeNtShares(machine);
    machine.Description()["missingFunctions"] = {"NetShareDel"};
    test::StartFileScan(machine);
    const std::string before = test::ReadFileText(machine.Image() / "machine.json");
    int found = 7;
    int secured = 7;

    EXPECT_EQ(SecureSharesNT(&found, &secured, 1, 1), 0);

    EXPECT_EQ(found, 0);
    EXPECT_EQ(secured, 0);
    EXPECT_EQ(test::ReadFileText(machine.Image() / "machine.json"), before);
}

TEST(NtShares, DeletingAListedShareTakesItsValueOutOfTheHive) {
    test::TestMachine machine;
    DescribeNtShares(machine);
    test::StartFileScan(machine);
    auto deleteShare =
        ProcedureAs<decltype(&NetShareDel)>(GetProcAddress(LoadLibraryA("netapi32.dll"), "NetShareDel"));
    WCHAR name[] = u"DOCS";

    EXPECT_EQ(deleteShare(nullptr, name, 0), 0u);
    EXPECT_EQ(deleteShare(nullptr, name, 0), static_cast<DWORD>(NERR_NetNameNotFound));

    EXPECT_FALSE(win32::TheRegistry().ReadValue(
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares", "DOCS"));
    EXPECT_EQ(PermissionsOf(Described(machine), "DOCS"), nullptr);
}

constexpr char kLanMan[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan\\";

// A Windows 98 machine with three shares: SHARED without passwords, ROONLY with a read-only
// password, and the hidden drive share C$ without passwords. A share without a password has no
// value for it.
void Describe9xShares(test::TestMachine& machine) {
    machine.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 10}};
    std::string keys;
    for (const char* share : {"SHARED", "ROONLY", "C$"}) {
        keys += std::string("[") + kLanMan + share + "]\n\"Path\"=\"C:\\\\" + share + "\"\n\"Flags\"=dword:00000191\n";
        if (share == std::string("ROONLY")) keys += "\"Parm2enc\"=" + HexBytes(win32::ObscurePassword(share, "PEEK")) + "\n";
        keys += "\n";
    }
    machine.AddRegistry(keys);
}

std::string StoredPassword(const std::string& share, const char* value) {
    std::optional<win32::hive::ValueData> stored = win32::TheRegistry().ReadValue(kLanMan + share, value);
    if (!stored) return "(none)";
    return win32::RevealPassword(share, stored->bytes);
}

TEST(Shares9x, OpenSharesGetTheFirstEightCharactersInUpperCase) {
    test::TestMachine machine;
    Describe9xShares(machine);
    test::StartFileScan(machine);
    int found = 0;
    int secured = 0;

    EXPECT_EQ(SecureShares9x(&found, &secured, "longpassword", "", 1, 0), 1);

    EXPECT_EQ(found, 2);
    EXPECT_EQ(secured, 1);
    EXPECT_EQ(StoredPassword("SHARED", "Parm1enc"), "LONGPASS");
    EXPECT_EQ(StoredPassword("SHARED", "Parm2enc"), "");
    EXPECT_EQ(StoredPassword("ROONLY", "Parm1enc"), "");
    EXPECT_EQ(StoredPassword("ROONLY", "Parm2enc"), "PEEK");
    EXPECT_EQ(StoredPassword("C$", "Parm1enc"), "(none)");
    EXPECT_TRUE(test::ScanLogLines(machine).empty());
}

TEST(Shares9x, ThePasswordNeverReachesTheImageInClear) {
    test::TestMachine machine;
    Describe9xShares(machine);
    test::StartFileScan(machine);
    int found = 0;
    int secured = 0;

    SecureShares9x(&found, &secured, "SECRETRW", "SECRETRO", 1, 0);
    ASSERT_EQ(win32::CloseMachineImage(), "");

    for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.Image())) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = test::ReadFileText(entry.path());
        for (const std::string secret : {"SECRETRW", "SECRETRO"}) {
            std::string wide;
            for (char c : secret) wide += std::string{c, '\0'};
            EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
            EXPECT_EQ(bytes.find(wide), std::string::npos) << entry.path();
        }
    }
}

TEST(Shares9x, DeleteTakesTheDriveSharesAway) {
    test::TestMachine machine;
    Describe9xShares(machine);
    test::StartFileScan(machine);
    int found = 0;
    int secured = 0;

    EXPECT_EQ(SecureShares9x(&found, &secured, "", "", 0, 1), 1);

    EXPECT_EQ(found, 0);
    EXPECT_EQ(secured, 0);
    EXPECT_FALSE(win32::TheRegistry().SubkeyNames(std::string(kLanMan) + "C$"));
    EXPECT_TRUE(win32::TheRegistry().SubkeyNames(std::string(kLanMan) + "SHARED"));
}

TEST(Shares9x, WithoutSvrapiNothingHappens) {
    test::TestMachine machine;
    Describe9xShares(machine);
    machine.Description()["windows"] = {{"platform", "NT"}, {"major", 5}, {"minor", 1}};
    test::StartFileScan(machine);
    int found = 3;
    int secured = 3;

    EXPECT_EQ(SecureShares9x(&found, &secured, "PASSWORD", "", 1, 1), 0);

    EXPECT_EQ(found, 0);
    EXPECT_EQ(secured, 0);
    EXPECT_TRUE(win32::TheRegistry().SubkeyNames(std::string(kLanMan) + "C$"));
}

}  // namespace
