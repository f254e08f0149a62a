#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestHives.h"
#include "hive/Hive.h"
#include "registry/Registry.h"
#include "win32/registry.h"

using testhives::FileSizeCap;
using testhives::MountHive;
using win32::TheRegistry;

namespace {

constexpr char kSoftware[] = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
@="default"
"Name"="value"
"Count"=dword:00000007

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Leaf]

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Branch\Twig]
)";

constexpr char kSystem[] = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SYSTEM\Select]
"Current"=dword:00000002

[HKEY_LOCAL_MACHINE\SYSTEM\ControlSet001\Services\Gate]
"Start"=dword:00000004

[HKEY_LOCAL_MACHINE\SYSTEM\ControlSet002\Services\Gate]
"Start"=dword:00000004
)";

class RegistryWrite : public testhives::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        MountHive(directory_.Path(), "SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE", kSoftware);
        MountHive(directory_.Path(), "SYSTEM", "HKEY_LOCAL_MACHINE\\SYSTEM", kSystem);
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, KEY_ALL_ACCESS, &vendor_), ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(vendor_);
        RegistryTest::TearDown();
    }

    HKEY vendor_ = nullptr;
};

DWORD QueryDword(HKEY root, const char* subKey, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0xDEAD;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? value : 0xBAD;
}

bool HasValue(HKEY key, const char* name) {
    DWORD size = 0;
    return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
}

// What the hive file on disk holds, read without the process registry.
std::vector<std::uint8_t> StoredValue(const std::filesystem::path& file, const char* keyPath, const char* name) {
    const win32::hive::Hive hive = win32::hive::Hive::Open(file, win32::hive::OpenMode::ReadOnly);
    const auto key = hive.FindKeyPath(keyPath);
    if (!key) return {};
    const auto value = hive.FindValue(*key, name);
    if (!value) return {};
    return hive.ReadValue(*value).bytes;
}

}  // namespace

TEST_F(RegistryWrite, AnsiStringsAreStoredAsUtf16AndReadBackByBothWidths) {
    const char text[] = "caf\xE9";
    ASSERT_EQ(RegSetValueExA(vendor_, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);

    WCHAR wide[16] = {};
    DWORD size = sizeof wide;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(vendor_, u"TEXT", nullptr, &type, reinterpret_cast<LPBYTE>(wide), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::u16string(wide), u"caf\u00E9");

    char ansi[16] = {};
    size = sizeof ansi;
    ASSERT_EQ(RegQueryValueExA(vendor_, "text", nullptr, nullptr, reinterpret_cast<LPBYTE>(ansi), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(ansi, text);
}

TEST_F(RegistryWrite, OtherTypesAreStoredAsGivenAndReplaceTheOldValue) {
    const DWORD two = 2;
    ASSERT_EQ(RegSetValueExA(vendor_, "count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), sizeof two),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Count"), 2u);

    const BYTE blob[] = {0x00, 0xFF, 0x00};
    ASSERT_EQ(RegSetValueExW(vendor_, u"Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    BYTE read[8] = {};
    DWORD size = sizeof read;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(vendor_, "Blob", nullptr, &type, read, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(read, blob, 3), 0);

    char name[32];
    DWORD nameLength = sizeof name;
    int counted = 0;
    for (DWORD i = 0; RegEnumValueA(vendor_, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, nameLength = sizeof name) {
        if (std::strcmp(name, "Count") == 0) ++counted;
    }
    EXPECT_EQ(counted, 1) << "the replaced value keeps its stored name and is listed once";
}

TEST_F(RegistryWrite, WritesNeedTheRightAndAKeyInAHive) {
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExA(readOnly, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(readOnly, "Name"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(HasValue(readOnly, "Name"));
    RegCloseKey(readOnly);

    EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "Top", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueExA(vendor_, "x", 1, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(vendor_, "x", 0, REG_DWORD, nullptr, 4), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryWrite, DeletesNamedAndDefaultValuesByEitherWidth) {
    EXPECT_EQ(RegDeleteValueA(vendor_, "NAME"), ERROR_SUCCESS);
    EXPECT_FALSE(HasValue(vendor_, "Name"));
    EXPECT_EQ(RegDeleteValueA(vendor_, "Name"), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(RegDeleteValueW(vendor_, nullptr), ERROR_SUCCESS);
    EXPECT_FALSE(HasValue(vendor_, ""));
    EXPECT_EQ(RegDeleteValueW(vendor_, u""), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(HasValue(vendor_, "Count"));
}

TEST_F(RegistryWrite, EnumeratesValuesInUtf16) {
    WCHAR name[8];
    DWORD nameLength = 8;
    BYTE data[32];
    DWORD size = sizeof data;
    DWORD type = 0;
    ASSERT_EQ(RegEnumValueW(vendor_, 1, name, &nameLength, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Name");
    EXPECT_EQ(nameLength, 4u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(std::vector<BYTE>(data, data + size), testhives::Utf16Bytes(std::u16string(u"value\0", 6)));

    nameLength = 4;
    EXPECT_EQ(RegEnumValueW(vendor_, 1, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    nameLength = 8;
    EXPECT_EQ(RegEnumValueW(vendor_, 3, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryWrite, DeletesOnlyKeysWithoutSubkeysOnTheNtFamily) {
    EXPECT_EQ(RegDeleteKeyA(vendor_, "Branch"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(QueryDword(vendor_, "Branch\\Twig", "x"), 0xBADu) << "the refused key is left whole";

    EXPECT_EQ(RegDeleteKeyA(vendor_, "branch\\twig"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(vendor_, "Branch"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(vendor_, "Branch"), ERROR_FILE_NOT_FOUND);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExA(vendor_, "Branch", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryWrite, RefusesToDeleteHiveRootsAndKeysAboveThem) {
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(vendor_, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QueryDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Count"), 7u);
}

TEST_F(RegistryWrite, AHandleToADeletedKeyReportsItDeleted) {
    HKEY leaf = nullptr;
    ASSERT_EQ(RegOpenKeyExA(vendor_, "Leaf", 0, KEY_READ, &leaf), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(vendor_, "Leaf"), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(leaf, "", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(leaf), ERROR_SUCCESS);
}

TEST_F(RegistryWrite, CreatesMissingKeysOnTheWayAndOpensExistingOnes) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(vendor_, "New\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const DWORD five = 5;
    ASSERT_EQ(RegSetValueExA(key, "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(QueryDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\New\\Deeper", "N"), 5u);

    ASSERT_EQ(RegCreateKeyExA(vendor_, "NEW", 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE", 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition),
              ERROR_ACCESS_DENIED);
}

TEST_F(RegistryWrite, WritesThroughCurrentControlSetReachTheSelectedSet) {
    HKEY gate = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Gate", 0, KEY_SET_VALUE, &gate),
              ERROR_SUCCESS);
    const DWORD two = 2;
    ASSERT_EQ(RegSetValueExA(gate, "Start", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4), ERROR_SUCCESS);
    RegCloseKey(gate);
    EXPECT_EQ(QueryDword(HKEY_LOCAL_MACHINE, "SYSTEM\\ControlSet002\\Services\\Gate", "Start"), 2u);
    EXPECT_EQ(QueryDword(HKEY_LOCAL_MACHINE, "SYSTEM\\ControlSet001\\Services\\Gate", "Start"), 4u);
}

TEST_F(RegistryWrite, ChangesReachTheFileOnlyWhenCommitted) {
    const auto software = directory_ / "SOFTWARE";
    ASSERT_EQ(RegDeleteValueA(vendor_, "Name"), ERROR_SUCCESS);
    EXPECT_FALSE(StoredValue(software, "Vendor", "Name").empty()) << "nothing is written before the commit";

    EXPECT_TRUE(TheRegistry().CommitChanges().empty());
    EXPECT_TRUE(StoredValue(software, "Vendor", "Name").empty());
    EXPECT_FALSE(StoredValue(software, "Vendor", "Count").empty());
    EXPECT_EQ(testhives::FileNames(directory_.Path()), (std::vector<std::string>{"SOFTWARE", "SYSTEM"}));
}

TEST_F(RegistryWrite, AHiveThatCannotBeWrittenIsNamedAndLeftAsItWas) {
    const auto software = directory_ / "SOFTWARE";
    const std::string before = testhives::ReadFileBytes(software);
    const std::vector<BYTE> blob(256 * 1024, 0x5A);
    ASSERT_EQ(RegSetValueExA(vendor_, "Big", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
    std::vector<std::string> failures;
    {
        FileSizeCap cap(before.size() + 4096);
        failures = TheRegistry().CommitChanges();
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("HKEY_LOCAL_MACHINE\\SOFTWARE"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find(software.string()), std::string::npos) << failures[0];
    EXPECT_EQ(testhives::ReadFileBytes(software), before);

    // The hive is still changed: a later commit with room writes it.
    EXPECT_TRUE(TheRegistry().CommitChanges().empty());
    EXPECT_EQ(StoredValue(software, "Vendor", "Big").size(), blob.size());
}
