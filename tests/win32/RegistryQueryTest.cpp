#include <gtest/gtest.h>

#include <cstring>

#include "TestHives.h"
#include "registry/Registry.h"
#include "win32/registry.h"

using testhives::MountHive;

namespace {

constexpr char kSoftware[] = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Élan]
@="café € Ā"
"Count"=dword:0000002a
"Blob"=hex:01,02,03
"List"=hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,6f,00,00,00,00,00
"Expand"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00
"Bare"=hex(1):6f,00,6b,00
"Empty"=""

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\NoDefault]
"Other"="x"

[HKEY_LOCAL_MACHINE\SOFTWARE\CurrentControlSet]
)";

constexpr char kSystem[] = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SYSTEM\Select]
"Current"=dword:00000002
"Default"=dword:00000002
"LastKnownGood"=dword:00000001

[HKEY_LOCAL_MACHINE\SYSTEM\ControlSet001\Control\ComputerName]
"ComputerName"="OLD-SET"

[HKEY_LOCAL_MACHINE\SYSTEM\ControlSet002\Control\ComputerName]
"ComputerName"="CURRENT-SET"
)";

class RegistryQuery : public testhives::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        MountHive(directory_.Path(), "SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE", kSoftware);
        MountHive(directory_.Path(), "SYSTEM", "HKEY_LOCAL_MACHINE\\SYSTEM", kSystem);
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\\xC9lan", 0, KEY_READ, &elan_), ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(elan_);
        RegistryTest::TearDown();
    }

    HKEY elan_ = nullptr;
};

std::string ComputerName(HKEY root, const char* subKey) {
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE, &key);
    if (opened != ERROR_SUCCESS) return "error " + std::to_string(opened);
    char name[64] = {};
    DWORD size = sizeof name;
    const LONG result = RegQueryValueExA(key, "ComputerName", nullptr, nullptr, reinterpret_cast<LPBYTE>(name), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(name) : "error " + std::to_string(result);
}

}  // namespace

TEST_F(RegistryQuery, OpensKeysWithoutRegardToCase) {
    for (const char* path : {"software\\VENDOR\\\xE9LAN", "SOFTWARE\\Vendor\\\xC9lan\\", "Software\\\\Vendor\\\xC9LAN"}) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS) << path;
        DWORD count = 0;
        DWORD size = sizeof count;
        EXPECT_EQ(RegQueryValueExA(key, "COUNT", nullptr, nullptr, reinterpret_cast<LPBYTE>(&count), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(count, 42u);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
}

TEST_F(RegistryQuery, MissingKeysAndBadPathsAndHandles) {
    HKEY key = reinterpret_cast<HKEY>(0x1234);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Elan", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SOFTWARE", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);

    const HKEY bogus = reinterpret_cast<HKEY>(0x7777);
    DWORD size = 0;
    EXPECT_EQ(RegOpenKeyExA(bogus, "x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(bogus, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);

    HKEY closed = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &closed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(closed, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryQuery, RegOpenKeyWithoutASubKeyGivesANewHandleToTheSameKey) {
    for (const char* subKey : {static_cast<const char*>(nullptr), ""}) {
        HKEY again = nullptr;
        ASSERT_EQ(RegOpenKeyA(elan_, subKey, &again), ERROR_SUCCESS);
        EXPECT_NE(again, elan_);
        EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
        DWORD count = 0;
        DWORD size = sizeof count;
        EXPECT_EQ(RegQueryValueExA(elan_, "Count", nullptr, nullptr, reinterpret_cast<LPBYTE>(&count), &size),
                  ERROR_SUCCESS);
    }
    HKEY machine = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, nullptr, &machine), ERROR_SUCCESS);
    EXPECT_NE(machine, HKEY_LOCAL_MACHINE);
    HKEY vendor = nullptr;
    EXPECT_EQ(RegOpenKeyA(machine, "SOFTWARE\\Vendor", &vendor), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(vendor), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(machine), ERROR_SUCCESS);
}

TEST_F(RegistryQuery, TheEmptyOrNullNameIsTheDefaultValue) {
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        char text[32] = {};
        DWORD size = sizeof text;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExA(elan_, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_STREQ(text, "caf\xE9 \x80 ?");
    }
    HKEY noDefault = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\NoDefault", 0, KEY_READ, &noDefault), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(noDefault, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(noDefault, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(noDefault);
}

TEST_F(RegistryQuery, ReportsSizesAndAsksForMoreRoom) {
    struct Case {
        const char* name;
        DWORD type;
        DWORD ansiSize;  // what RegQueryValueExA needs
        DWORD wideSize;  // what RegQueryValueExW needs: the stored size
    };
    const Case cases[] = {
        {"", REG_SZ, 9, 18},          {"Count", REG_DWORD, 4, 4}, {"Blob", REG_BINARY, 3, 3},
        {"List", REG_MULTI_SZ, 9, 18}, {"Expand", REG_EXPAND_SZ, 7, 14}, {"Empty", REG_SZ, 1, 2},
    };
    for (const Case& c : cases) {
        const std::u16string wideName(c.name, c.name + std::strlen(c.name));
        DWORD type = 0;
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(elan_, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.ansiSize) << c.name;
        size = 0;
        EXPECT_EQ(RegQueryValueExW(elan_, wideName.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(size, c.wideSize) << c.name;

        std::vector<BYTE> buffer(64, 0xEE);
        type = 0;
        size = c.ansiSize - 1;
        EXPECT_EQ(RegQueryValueExA(elan_, c.name, nullptr, &type, buffer.data(), &size), ERROR_MORE_DATA) << c.name;
        EXPECT_EQ(size, c.ansiSize) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        size = c.wideSize - 1;
        EXPECT_EQ(RegQueryValueExW(elan_, wideName.c_str(), nullptr, nullptr, buffer.data(), &size), ERROR_MORE_DATA);
        EXPECT_EQ(size, c.wideSize) << c.name;

        size = c.ansiSize;
        EXPECT_EQ(RegQueryValueExA(elan_, c.name, nullptr, nullptr, buffer.data(), &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(size, c.ansiSize) << c.name;
        EXPECT_EQ(buffer[c.ansiSize], 0xEE) << c.name << ": wrote past the data";
    }
}

TEST_F(RegistryQuery, AnsiQueriesConvertStringsAndWideQueriesReturnThemAsStored) {
    std::vector<BYTE> buffer(64, 0xEE);
    DWORD size = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(RegQueryValueExA(elan_, "List", nullptr, nullptr, buffer.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + size), std::string("one\0two\0\0", 9));

    size = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(RegQueryValueExW(elan_, u"", nullptr, nullptr, buffer.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + size),
              testhives::Utf16Bytes(std::u16string(u"caf\u00E9 \u20AC \u0100") + u'\0'));

    size = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(RegQueryValueExW(elan_, u"COUNT", nullptr, nullptr, buffer.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer[0], 0x2A);
}

TEST_F(RegistryQuery, AnsiQueriesTerminateAStringStoredWithoutTerminatorWhenThereIsRoom) {
    char text[8];
    std::memset(text, 'x', sizeof text);
    DWORD size = sizeof text;
    ASSERT_EQ(RegQueryValueExA(elan_, "Bare", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 2u);
    EXPECT_STREQ(text, "ok");

    std::memset(text, 'x', sizeof text);
    size = 2;
    ASSERT_EQ(RegQueryValueExA(elan_, "Bare", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(text, 3), "okx");
}

TEST_F(RegistryQuery, RefusesReservedAndMissingSizeArguments) {
    DWORD reserved = 0;
    DWORD size = 4;
    BYTE data[4];
    EXPECT_EQ(RegQueryValueExA(elan_, "Count", &reserved, nullptr, data, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(elan_, "Count", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(elan_, "Count", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
}

TEST_F(RegistryQuery, HandlesGrantOnlyTheRightsTheyWereOpenedWith) {
    struct Case {
        REGSAM access;
        bool query;
        bool enumerate;
    };
    const Case cases[] = {
        {KEY_QUERY_VALUE, true, false},
        {KEY_ENUMERATE_SUB_KEYS, false, true},
        {KEY_SET_VALUE, false, false},
        {KEY_READ, true, true},
        {KEY_READ | KEY_WOW64_32KEY, true, true},
        {GENERIC_READ, true, true},
        {MAXIMUM_ALLOWED, true, true},
    };
    for (const Case& c : cases) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, c.access, &key), ERROR_SUCCESS);
        HKEY child = nullptr;
        EXPECT_EQ(RegOpenKeyExA(key, "NoDefault", 0, KEY_QUERY_VALUE, &child), ERROR_SUCCESS) << c.access;
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(child, "Other", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
        RegCloseKey(child);

        char name[64];
        DWORD nameLength = sizeof name;
        const LONG enumerated = RegEnumKeyA(key, 0, name, sizeof name);
        EXPECT_EQ(enumerated, c.enumerate ? ERROR_SUCCESS : ERROR_ACCESS_DENIED) << std::hex << c.access;
        EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, nullptr, &size),
                  c.query ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED)
            << std::hex << c.access;
        EXPECT_EQ(RegEnumValueA(key, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr),
                  c.query ? ERROR_NO_MORE_ITEMS : ERROR_ACCESS_DENIED)
            << std::hex << c.access;
        RegCloseKey(key);
    }
}

TEST_F(RegistryQuery, CurrentControlSetFollowsSelect) {
    EXPECT_EQ(ComputerName(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ComputerName"), "CURRENT-SET");
    EXPECT_EQ(ComputerName(HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\control\\computername"), "CURRENT-SET");
    HKEY system = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &system), ERROR_SUCCESS);
    EXPECT_EQ(ComputerName(system, "CurrentControlSet\\Control\\ComputerName"), "CURRENT-SET");
    EXPECT_EQ(ComputerName(system, "ControlSet001\\Control\\ComputerName"), "OLD-SET");
    RegCloseKey(system);
    // Only SYSTEM's CurrentControlSet is a link; elsewhere the name is an ordinary key.
    HKEY plain = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\CurrentControlSet\\Control", 0, KEY_READ, &plain),
              ERROR_FILE_NOT_FOUND);
}

class RegistryControlSet : public testhives::RegistryTest {};

TEST_F(RegistryControlSet, DoesNotExistWithoutAUsableSelect) {
    const char* const variants[] = {
        // no Select
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\ComputerName]\n\"ComputerName\"=\"A\"\n",
        // Select names a control set that is missing
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=dword:00000005\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\ComputerName]\n\"ComputerName\"=\"A\"\n",
        // Current is no DWORD
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=\"1\"\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\ComputerName]\n\"ComputerName\"=\"A\"\n",
    };
    int number = 0;
    for (const char* body : variants) {
        win32::TheRegistry().Reset();
        MountHive(directory_.Path(), "SYSTEM" + std::to_string(number++), "HKEY_LOCAL_MACHINE\\SYSTEM",
                  std::string("Windows Registry Editor Version 5.00\n\n") + body);
        EXPECT_EQ(ComputerName(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ComputerName"),
                  "error " + std::to_string(ERROR_FILE_NOT_FOUND))
            << body;
        EXPECT_EQ(ComputerName(HKEY_LOCAL_MACHINE, "SYSTEM\\ControlSet001\\Control\\ComputerName"), "A") << body;
    }
}
