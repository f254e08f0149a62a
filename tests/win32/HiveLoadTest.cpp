#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestHives.h"
#include "hive/Hive.h"
#include "support/TestMachine.h"
#include "win32api.h"
#include "win32/image.h"

namespace {

constexpr char kAlice[] = "S-1-5-21-1004336348-1177238915-682003330-1003";
constexpr char kBob[] = "S-1-5-21-1004336348-1177238915-682003330-1004";
constexpr char kBobHive[] = "C:\\Documents and Settings\\bob\\NTUSER.DAT";

constexpr char kProfiles[] = R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList\S-1-5-21-1004336348-1177238915-682003330-1003]
"ProfileImagePath"="C:\\Documents and Settings\\alice"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList\S-1-5-21-1004336348-1177238915-682003330-1004]
"ProfileImagePath"="C:\\Documents and Settings\\bob"

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
"Edition"="machine"

[HKEY_USERS\S-1-5-21-1004336348-1177238915-682003330-1003\Software\Vendor]
"Who"="alice"

[HKEY_USERS\S-1-5-21-1004336348-1177238915-682003330-1004\Software\Vendor]
"Who"="bob"
)";

// Turns SeRestorePrivilege on or off in the program's token, as a program does before it loads
// hives.
void SetRestorePrivilege(bool enable) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeRestorePrivilege", &privileges.Privileges[0].Luid));
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    CloseHandle(token);
}

// Alice is logged on; Bob's hive lies in his profile folder.
class HiveLoad : public ::testing::Test {
protected:
    void SetUp() override {
        machine_.Description()["currentUser"] = kAlice;
        machine_.AddRegistry(kProfiles);
    }

    void Open() {
        machine_.Open();
        SetRestorePrivilege(true);
    }

    std::filesystem::path BobHiveFile() const { return machine_.HostPath(kBobHive); }

    std::vector<nlohmann::json> EventsNamed(const std::string& name) const {
        std::vector<nlohmann::json> events;
        for (const nlohmann::json& event : machine_.Journal())
            if (event.value("event", "") == name) events.push_back(event);
        return events;
    }

    test::TestMachine machine_;
};

std::string QueryString(HKEY root, const std::string& subKey, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char buffer[256] = {};
    DWORD size = sizeof buffer;
    const LONG result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
}

std::vector<std::string> UsersKeys() {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0; RegEnumKeyA(HKEY_USERS, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.push_back(name);
    return names;
}

LONG SetString(HKEY root, const std::string& subKey, const char* name, const std::string& text) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExA(root, subKey.c_str(), 0, KEY_SET_VALUE, &key);
    if (result != ERROR_SUCCESS) return result;
    result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return result;
}

std::string StoredString(const std::filesystem::path& file, const char* keyPath, const char* name) {
    const win32::hive::Hive hive = win32::hive::Hive::Open(file, win32::hive::OpenMode::ReadOnly);
    const auto key = hive.FindKeyPath(keyPath);
    if (!key) return "<no key>";
    const auto value = hive.FindValue(*key, name);
    if (!value) return "<no value>";
    std::string text;
    const std::vector<std::uint8_t> bytes = hive.ReadValue(*value).bytes;
    for (std::size_t i = 0; i + 1 < bytes.size() && bytes[i] != 0; i += 2) text.push_back(static_cast<char>(bytes[i]));
    return text;
}

}  // namespace

TEST_F(HiveLoad, MountsAProfileHiveUnderItsSidAndWritesItBackWhenUnloaded) {
    Open();
    EXPECT_EQ(UsersKeys(), (std::vector<std::string>{".DEFAULT", kAlice}));

    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, kBob, kBobHive), ERROR_SUCCESS);
    EXPECT_EQ(UsersKeys(), (std::vector<std::string>{".DEFAULT", kAlice, kBob}));
    const std::string bobVendor = std::string(kBob) + "\\Software\\Vendor";
    EXPECT_EQ(QueryString(HKEY_USERS, bobVendor, "Who"), "bob");
    ASSERT_EQ(SetString(HKEY_USERS, bobVendor, "Who", "robert"), ERROR_SUCCESS);
    EXPECT_EQ(StoredString(BobHiveFile(), "Software\\Vendor", "Who"), "bob") << "written only when unloaded";

    ASSERT_EQ(RegUnLoadKeyA(HKEY_USERS, kBob), ERROR_SUCCESS);
    EXPECT_EQ(UsersKeys(), (std::vector<std::string>{".DEFAULT", kAlice}));
    EXPECT_EQ(StoredString(BobHiveFile(), "Software\\Vendor", "Who"), "robert");

    const auto loads = EventsNamed("RegLoadKey");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0]["key"], std::string("HKEY_USERS\\") + kBob);
    EXPECT_EQ(loads[0]["file"], kBobHive);
    const auto unloads = EventsNamed("RegUnLoadKey");
    ASSERT_EQ(unloads.size(), 1u);
    EXPECT_EQ(unloads[0]["key"], std::string("HKEY_USERS\\") + kBob);
}

TEST_F(HiveLoad, RefusesAHiveThatIsMountedAlreadyOrANameThatIsTaken) {
    Open();
    const std::string aliceHive = "C:\\Documents and Settings\\alice\\NTUSER.DAT";
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, kAlice, aliceHive.c_str()), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, "Elsewhere", aliceHive.c_str()), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, ".default", kBobHive), ERROR_ALREADY_EXISTS);

    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, kBob, kBobHive), ERROR_SUCCESS);
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, kBob, kBobHive), ERROR_SHARING_VIOLATION);

    EXPECT_EQ(RegLoadKeyA(HKEY_CURRENT_USER, "X", kBobHive), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, "X\\Y", kBobHive), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, "", kBobHive), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Vendor", "Who"), "alice");
    EXPECT_EQ(EventsNamed("RegLoadKey").size(), 1u);
}

TEST_F(HiveLoad, TheNtFamilyLoadsAndUnloadsOnlyWithTheRestorePrivilegeEnabled) {
    Open();
    SetRestorePrivilege(false);
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, kBob, kBobHive), ERROR_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(UsersKeys(), (std::vector<std::string>{".DEFAULT", kAlice}));
    SetRestorePrivilege(true);
    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, kBob, kBobHive), ERROR_SUCCESS);
    SetRestorePrivilege(false);
    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, kBob), ERROR_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(UsersKeys(), (std::vector<std::string>{".DEFAULT", kAlice, kBob}));
}

TEST_F(HiveLoad, AMissingOrDamagedFileIsNotMounted) {
    Open();
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, "Gone", "C:\\Documents and Settings\\bob\\NOPE.DAT"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, "Gone", "C:\\Nobody\\NTUSER.DAT"), ERROR_PATH_NOT_FOUND);

    testhives::WriteFileBytes(BobHiveFile(), std::string(8192, 'x'));
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, kBob, kBobHive), ERROR_NOT_REGISTRY_FILE);
    EXPECT_EQ(UsersKeys(), (std::vector<std::string>{".DEFAULT", kAlice}));
    EXPECT_EQ(testhives::ReadFileBytes(BobHiveFile()), std::string(8192, 'x'));
    EXPECT_TRUE(EventsNamed("RegLoadKey").empty());
}

TEST_F(HiveLoad, UnloadsOnlyHivesItLoadedWhenNoKeyOfThemIsOpen) {
    Open();
    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, kAlice), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, ".DEFAULT"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegUnLoadKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, kBob), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Vendor", "Who"), "alice");

    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, kBob, kBobHive), ERROR_SUCCESS);
    HKEY open = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_USERS, (std::string(kBob) + "\\Software").c_str(), 0, KEY_READ, &open),
              ERROR_SUCCESS);
    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, kBob), ERROR_ACCESS_DENIED);
    RegCloseKey(open);
    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, kBob), ERROR_SUCCESS);
    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, kBob), ERROR_FILE_NOT_FOUND);
}

TEST_F(HiveLoad, AHiveThatCannotBeWrittenBackStaysLoadedAndItsFileAsItWas) {
    Open();
    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, kBob, kBobHive), ERROR_SUCCESS);
    const std::string before = testhives::ReadFileBytes(BobHiveFile());
    HKEY vendor = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_USERS, (std::string(kBob) + "\\Software\\Vendor").c_str(), 0, KEY_SET_VALUE, &vendor),
              ERROR_SUCCESS);
    const std::vector<BYTE> blob(512 * 1024, 0x22);
    ASSERT_EQ(RegSetValueExA(vendor, "Big", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
    RegCloseKey(vendor);
    {
        testhives::FileSizeCap cap(256 * 1024);
        EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, kBob), ERROR_REGISTRY_IO_FAILED);
    }
    EXPECT_EQ(testhives::ReadFileBytes(BobHiveFile()), before);
    EXPECT_EQ(UsersKeys(), (std::vector<std::string>{".DEFAULT", kAlice, kBob}));
    EXPECT_TRUE(EventsNamed("RegUnLoadKey").empty());

    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, kBob), ERROR_SUCCESS);
    EXPECT_NE(testhives::ReadFileBytes(BobHiveFile()), before);
}

TEST_F(HiveLoad, OtherLoggedOnUsersHaveTheirHivesMountedFromTheStart) {
    machine_.Description()["loggedOnUsers"] = {kBob};
    Open();
    EXPECT_EQ(UsersKeys(), (std::vector<std::string>{".DEFAULT", kAlice, kBob}));
    EXPECT_EQ(QueryString(HKEY_USERS, std::string(kBob) + "\\Software\\Vendor", "Who"), "bob");
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, kBob, kBobHive), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, kBob), ERROR_ACCESS_DENIED);
}

TEST_F(HiveLoad, ClosingTheImageWritesEveryChangedHive) {
    Open();
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Edition", "changed"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, "Software\\Vendor", "Who", "alicia"), ERROR_SUCCESS);
    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, kBob, kBobHive), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_USERS, std::string(kBob) + "\\Software\\Vendor", "Who", "bobby"), ERROR_SUCCESS);
    const auto software = machine_.HostPath("C:\\WINDOWS\\system32\\config\\SOFTWARE");
    const auto alice = machine_.HostPath("C:\\Documents and Settings\\alice\\NTUSER.DAT");
    const auto bob = BobHiveFile();

    EXPECT_EQ(win32::CloseMachineImage(), "");
    EXPECT_EQ(StoredString(software, "Vendor", "Edition"), "changed");
    EXPECT_EQ(StoredString(alice, "Software\\Vendor", "Who"), "alicia");
    EXPECT_EQ(StoredString(bob, "Software\\Vendor", "Who"), "bobby");
}

TEST_F(HiveLoad, ClosingTheImageNamesAHiveThatCannotBeWrittenAndLeavesItsFile) {
    Open();
    const auto alice = machine_.HostPath("C:\\Documents and Settings\\alice\\NTUSER.DAT");
    const std::string before = testhives::ReadFileBytes(alice);
    HKEY vendor = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vendor", 0, KEY_SET_VALUE, &vendor), ERROR_SUCCESS);
    const std::vector<BYTE> blob(512 * 1024, 0x11);
    ASSERT_EQ(RegSetValueExA(vendor, "Big", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
    RegCloseKey(vendor);

    std::string message;
    {
        testhives::FileSizeCap cap(256 * 1024);
        message = win32::CloseMachineImage();
    }
    EXPECT_NE(message.find(std::string("HKEY_USERS\\") + kAlice), std::string::npos) << message;
    EXPECT_NE(message.find(alice.string()), std::string::npos) << message;
    EXPECT_EQ(testhives::ReadFileBytes(alice), before);
}

TEST_F(HiveLoad, AMachineCanDenyAdministratorsRightsOnAKey) {
    machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Locked\Inner]
)");
    machine_.Description()["registryAccess"] = {
        {{"key", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Locked"}, {"deny", {"DELETE", "KEY_ENUMERATE_SUB_KEYS"}}},
        {{"key", std::string("HKEY_USERS\\") + kBob + "\\Software\\Vendor"}, {"deny", {"KEY_SET_VALUE"}}},
    };
    Open();

    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", 0, DELETE | KEY_ENUMERATE_SUB_KEYS, &key),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // The maximum allowed is everything but what the list denies.
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", &key), ERROR_SUCCESS);
    char name[64];
    EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_ACCESS_DENIED);
    RegCloseKey(key);

    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked\\Inner"), ERROR_SUCCESS) << "the list is the key's own";
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked"), ERROR_ACCESS_DENIED);

    // A list on a key of a profile hive holds once the hive is loaded.
    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, kBob, kBobHive), ERROR_SUCCESS);
    EXPECT_EQ(SetString(HKEY_USERS, std::string(kBob) + "\\Software\\Vendor", "Who", "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetString(HKEY_USERS, std::string(kBob) + "\\Software", "Who", "x"), ERROR_SUCCESS);
}

TEST_F(HiveLoad, AccessListsThatAMachineCannotHaveAreReported) {
    const struct {
        nlohmann::json entry;
        const char* fragment;
    } cases[] = {
        {{{"key", "HKEY_CURRENT_USER\\Software"}, {"deny", {"DELETE"}}}, "HKEY_LOCAL_MACHINE or HKEY_USERS"},
        {{{"key", "HKEY_LOCAL_MACHINE\\SOFTWARE"}, {"deny", {"ERASE"}}}, "\"ERASE\" is not a key right"},
        {{{"key", "HKEY_LOCAL_MACHINE\\SOFTWARE"}}, "\"deny\" must list rights"},
        {{{"deny", {"DELETE"}}}, "needs \"key\""},
    };
    for (const auto& c : cases) {
        test::TestMachine machine;
        machine.Description()["registryAccess"] = {c.entry};
        machine.Build();
        const std::string error = win32::OpenMachineImage(machine.Image());
        EXPECT_NE(error.find("registryAccess[0]"), std::string::npos) << error;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

TEST(HiveLoad9x, DeletingAKeyTakesItsSubkeysAlong) {
    test::TestMachine machine;
    machine.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 10}, {"build", 2222}};
    machine.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\Software\Vendor\Branch\Twig]
"Leaf"="1"
)");
    machine.Open();
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Vendor\\Branch"), ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vendor\\Branch", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vendor", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// A hive's file is named by the drive's registry (a profile's folder): whatever its text, it is a
// file of the drive, never one of the run's own files on the host, though the text names one.
TEST_F(HiveLoad, AHiveNamedLikeAFileOfTheRunsOwnIsTheDrives) {
    Open();
    test::TempFolder host;
    std::filesystem::copy_file(BobHiveFile(), host.Path() / "run.log");
    ASSERT_EQ(win32::GrantHostPlace("RUN.LOG", host.Path() / "run.log", false), "");
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, kBob, "RUN.LOG"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryString(HKEY_USERS, std::string(kBob) + "\\Software\\Vendor", "Who"), "<no key>");
    // The same text names the drive's file where the drive has one.
    std::filesystem::copy_file(BobHiveFile(), machine_.HostPath("C:\\") / "RUN.LOG");
    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, kBob, "RUN.LOG"), ERROR_SUCCESS);
    EXPECT_EQ(QueryString(HKEY_USERS, std::string(kBob) + "\\Software\\Vendor", "Who"), "bob");
    ASSERT_EQ(RegUnLoadKeyA(HKEY_USERS, kBob), ERROR_SUCCESS);
}
