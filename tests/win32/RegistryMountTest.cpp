#include <gtest/gtest.h>

#include <functional>

#include "TestHives.h"
#include "hive/EmptyHive.h"
#include "registry/Registry.h"
#include "win32/registry.h"

using testhives::MountHive;
using win32::TheRegistry;

namespace {

constexpr char kUserSid[] = "S-1-5-21-1004336348-1177238915-682003330-1003";

constexpr char kSoftware[] = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\.qzx]
@="QzxFile"

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
"Edition"="machine"
)";

constexpr char kSystem[] = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SYSTEM\Select]
"Current"=dword:00000001

[HKEY_LOCAL_MACHINE\SYSTEM\ControlSet001\Control]
)";

constexpr char kUser[] = R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Vendor]
"Edition"="user"
)";

class RegistryMount : public testhives::RegistryTest {};

std::string QueryString(HKEY root, const char* subKey, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char buffer[256] = {};
    DWORD size = sizeof buffer;
    const LONG result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
}

std::vector<std::string> SubkeysOf(HKEY root, const char* subKey) {
    HKEY key = nullptr;
    std::vector<std::string> names;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {"<no key>"};
    char name[256];
    for (DWORD index = 0; RegEnumKeyA(key, index, name, sizeof name) == ERROR_SUCCESS; ++index) names.push_back(name);
    RegCloseKey(key);
    return names;
}

}  // namespace

TEST_F(RegistryMount, RejectsFilesThatAreNoHiveWithAMessageNamingThem) {
    struct Case {
        const char* label;
        std::function<void(const std::filesystem::path&)> make;
        LONG code;
        const char* fragment;
    };
    const Case cases[] = {
        {"missing", [](const auto&) {}, ERROR_FILE_NOT_FOUND, "does not exist"},
        {"folder", [](const auto& file) { std::filesystem::create_directory(file); }, ERROR_ACCESS_DENIED, "folder"},
        {"text", [](const auto& file) { testhives::WriteFileBytes(file, std::string(9000, 'x')); },
         ERROR_NOT_REGISTRY_FILE, "regf"},
        {"truncated",
         [](const auto& file) {
             win32::hive::CreateEmptyHive(file);
             testhives::WriteFileBytes(file, testhives::ReadFileBytes(file).substr(0, 5000));
         },
         ERROR_NOT_REGISTRY_FILE, "too small"},
    };
    for (const Case& c : cases) {
        const auto file = directory_ / (std::string("SYSTEM-") + c.label);
        c.make(file);
        const win32::RegistryStatus status = TheRegistry().Mount("HKEY_LOCAL_MACHINE\\SYSTEM", file);
        EXPECT_EQ(status.Code(), c.code) << c.label << ": " << status.Message();
        EXPECT_NE(status.Message().find(file.string()), std::string::npos) << c.label << ": " << status.Message();
        EXPECT_NE(status.Message().find(c.fragment), std::string::npos) << c.label << ": " << status.Message();
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND) << c.label;
    }
}

TEST_F(RegistryMount, RejectsBadKeyPathsAndASecondHiveAtTheSamePlace) {
    MountHive(directory_.Path(), "SYSTEM", "HKEY_LOCAL_MACHINE\\SYSTEM", kSystem);
    const auto other = testhives::BuildHive(directory_ / "OTHER", "HKEY_LOCAL_MACHINE\\SYSTEM", kSystem);

    const win32::RegistryStatus twice = TheRegistry().Mount("hkey_local_machine\\system", other);
    EXPECT_EQ(twice.Code(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(twice.Message().find((directory_ / "SYSTEM").string()), std::string::npos) << twice.Message();

    for (const char* path : {"HKEY_NOWHERE\\SYSTEM", "SYSTEM", "HKEY_LOCAL_MACHINE\\\\X", "HKEY_LOCAL_MACHINE\\X\\"}) {
        const win32::RegistryStatus status = TheRegistry().Mount(path, other);
        EXPECT_EQ(status.Code(), ERROR_INVALID_PARAMETER) << path;
        EXPECT_NE(status.Message().find(path), std::string::npos) << status.Message();
    }
}

TEST_F(RegistryMount, KeysAboveTheMountPointsHoldTheMountedHives) {
    MountHive(directory_.Path(), "SYSTEM", "HKEY_LOCAL_MACHINE\\SYSTEM", kSystem);
    MountHive(directory_.Path(), "SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE", kSoftware);
    MountHive(directory_.Path(), "NTUSER.DAT", std::string("HKEY_USERS\\") + kUserSid, kUser, "HKEY_CURRENT_USER");
    MountHive(directory_.Path(), "DEFAULT", "HKEY_USERS\\.DEFAULT", "REGEDIT4\n");
    MountHive(directory_.Path(), "DEEP", "HKEY_USERS\\Nested\\Mount", "REGEDIT4\n");

    EXPECT_EQ(SubkeysOf(HKEY_LOCAL_MACHINE, nullptr), (std::vector<std::string>{"SOFTWARE", "SYSTEM"}));
    EXPECT_EQ(SubkeysOf(HKEY_USERS, ""), (std::vector<std::string>{".DEFAULT", "Nested", kUserSid}));
    EXPECT_EQ(SubkeysOf(HKEY_USERS, "NESTED"), std::vector<std::string>{"Mount"});

    HKEY machine = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &machine), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(machine, "", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    char name[64];
    DWORD nameLength = sizeof name;
    EXPECT_EQ(RegEnumValueA(machine, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegCloseKey(machine), ERROR_SUCCESS);

    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_USERS, "Nested\\Other", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryMount, AHiveMountedAsAWholeRootIsThatRoot) {
    // A 9x-family SYSTEM.DAT: its root is HKEY_LOCAL_MACHINE, and its CurrentControlSet is a
    // real key.
    MountHive(directory_.Path(), "SYSTEM.DAT", "HKEY_LOCAL_MACHINE", R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Vendor]
"Edition"="nine"

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control]
"Where"="real key"

[HKEY_LOCAL_MACHINE\Enum]
)");
    EXPECT_EQ(SubkeysOf(HKEY_LOCAL_MACHINE, nullptr), (std::vector<std::string>{"Enum", "Software", "System"}));
    EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Edition"), "nine");
    EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control", "Where"), "real key");
}

TEST_F(RegistryMount, AliasesLeadToTheirTargets) {
    MountHive(directory_.Path(), "SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE", kSoftware);
    ASSERT_TRUE(TheRegistry().Alias("HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes").Ok());
    ASSERT_TRUE(TheRegistry().Alias("HKEY_CURRENT_USER", std::string("HKEY_USERS\\") + kUserSid).Ok());

    EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, ".QZX", nullptr), "QzxFile");
    EXPECT_EQ(SubkeysOf(HKEY_CLASSES_ROOT, nullptr), std::vector<std::string>{".qzx"});
    // The user's hive is not mounted yet: HKEY_CURRENT_USER leads nowhere.
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Vendor", "Edition"), "<no key>");

    MountHive(directory_.Path(), "NTUSER.DAT", std::string("HKEY_USERS\\") + kUserSid, kUser, "HKEY_CURRENT_USER");
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Vendor", "Edition"), "user");
    EXPECT_EQ(SubkeysOf(HKEY_CURRENT_USER, nullptr), std::vector<std::string>{"Software"});
}

TEST_F(RegistryMount, RefusesAliasesThatConflictWithHivesOrThemselves) {
    MountHive(directory_.Path(), "SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE", kSoftware);
    EXPECT_EQ(TheRegistry().Alias("HKEY_LOCAL_MACHINE", "HKEY_USERS\\X").Code(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(TheRegistry().Alias("HKEY_CURRENT_USER", "HKEY_CURRENT_USER\\Inner").Code(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(TheRegistry().Alias("HKEY_CURRENT_USER", "HKEY_USERS\\X").Ok());
    const auto user = testhives::BuildHive(directory_ / "NTUSER.DAT", "HKEY_CURRENT_USER", kUser);
    const win32::RegistryStatus status = TheRegistry().Mount("HKEY_CURRENT_USER", user);
    EXPECT_EQ(status.Code(), ERROR_INVALID_PARAMETER);
    EXPECT_NE(status.Message().find("HKEY_USERS\\X"), std::string::npos) << status.Message();
}

TEST_F(RegistryMount, HandlesIntoAnUnmountedHiveReportTheKeyDeleted) {
    MountHive(directory_.Path(), "SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE", kSoftware);
    HKEY vendor = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, KEY_READ, &vendor), ERROR_SUCCESS);
    ASSERT_TRUE(TheRegistry().Unmount("HKEY_LOCAL_MACHINE\\software").Ok());

    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(vendor, "Edition", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(vendor), ERROR_SUCCESS);
    EXPECT_EQ(TheRegistry().Unmount("HKEY_LOCAL_MACHINE\\SOFTWARE").Code(), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryMount, ResetDropsHivesAliasesAndHandles) {
    MountHive(directory_.Path(), "SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE", kSoftware);
    ASSERT_TRUE(TheRegistry().Alias("HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes").Ok());
    HKEY vendor = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, KEY_READ, &vendor), ERROR_SUCCESS);

    TheRegistry().Reset();
    EXPECT_EQ(RegCloseKey(vendor), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SubkeysOf(HKEY_LOCAL_MACHINE, nullptr), std::vector<std::string>{});
    EXPECT_EQ(SubkeysOf(HKEY_CLASSES_ROOT, nullptr), std::vector<std::string>{});
    MountHive(directory_.Path(), "SOFTWARE2", "HKEY_LOCAL_MACHINE\\SOFTWARE", kSoftware);
}

TEST_F(RegistryMount, TheLayerReadsValuesAndSubkeysByPath) {
    MountHive(directory_.Path(), "SYSTEM", "HKEY_LOCAL_MACHINE\\SYSTEM", kSystem);
    const auto current = TheRegistry().ReadValue("HKEY_LOCAL_MACHINE\\system\\SELECT", "current");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->type, REG_DWORD);
    EXPECT_EQ(current->bytes, (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_FALSE(TheRegistry().ReadValue("HKEY_LOCAL_MACHINE\\SYSTEM\\Select", "Default"));
    EXPECT_FALSE(TheRegistry().ReadValue("HKEY_LOCAL_MACHINE\\SYSTEM\\Nowhere", "Current"));

    EXPECT_EQ(TheRegistry().SubkeyNames("HKEY_LOCAL_MACHINE\\SYSTEM"),
              (std::vector<std::string>{"ControlSet001", "Select"}));
    EXPECT_EQ(TheRegistry().SubkeyNames("HKEY_LOCAL_MACHINE"), std::vector<std::string>{"SYSTEM"});
    EXPECT_FALSE(TheRegistry().SubkeyNames("HKEY_LOCAL_MACHINE\\SOFTWARE"));
}
