#include <gtest/gtest.h>

#include <cstring>

#include "TestHives.h"
#include "win32/registry.h"

using testhives::MountHive;

namespace {

constexpr char kSoftware[] = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Alpha]
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\beta]
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Élan]
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Zeta\Below]

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Run]
"Second"="b"
"First"="a€"
@="default"
"Number"=dword:00000010
)";

class RegistryEnum : public testhives::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        MountHive(directory_.Path(), "SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE", kSoftware);
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, KEY_READ, &vendor_), ERROR_SUCCESS);
        ASSERT_EQ(RegOpenKeyExA(vendor_, "Run", 0, KEY_READ, &run_), ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(run_);
        RegCloseKey(vendor_);
        RegistryTest::TearDown();
    }

    HKEY vendor_ = nullptr;
    HKEY run_ = nullptr;
};

}  // namespace

TEST_F(RegistryEnum, EnumeratesSubkeysInStoredOrderWithTheirDetails) {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[64];
        std::memset(name, 'x', sizeof name);
        DWORD length = sizeof name;
        char className[8] = "junk";
        DWORD classLength = sizeof className;
        FILETIME written{};
        const LONG result =
            RegEnumKeyExA(vendor_, index, name, &length, nullptr, className, &classLength, &written);
        if (result == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(result, ERROR_SUCCESS);
        EXPECT_EQ(length, std::strlen(name));
        EXPECT_STREQ(className, "");
        EXPECT_EQ(classLength, 0u);
        EXPECT_NE(written.dwHighDateTime, 0u);
        names.push_back(name);
    }
    // Windows keeps subkeys sorted by their upcased UTF-16 names: É (U+00C9) comes after Z.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Run", "Zeta", "\xC9lan"}));
}

TEST_F(RegistryEnum, AsksForRoomWhenANameDoesNotFit) {
    char name[8];
    DWORD length = 4;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExA(vendor_, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(length, 4u);
    length = 6;
    EXPECT_EQ(RegEnumKeyExA(vendor_, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(RegEnumKeyA(vendor_, 0, name, 5), ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKeyA(vendor_, 0, name, 6), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Alpha");
    EXPECT_EQ(RegEnumKeyA(vendor_, 5, name, sizeof name), ERROR_NO_MORE_ITEMS);

    char className[1];
    DWORD classLength = 0;
    length = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(vendor_, 0, name, &length, nullptr, className, &classLength, nullptr), ERROR_MORE_DATA);
    DWORD reserved = 0;
    EXPECT_EQ(RegEnumKeyExA(vendor_, 0, name, &length, &reserved, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryEnum, EnumeratesValuesInStoredOrderConvertingStrings) {
    struct Expected {
        const char* name;
        DWORD type;
        std::string data;
    };
    const Expected expected[] = {
        {"Second", REG_SZ, std::string("b\0", 2)},
        {"First", REG_SZ, std::string("a\x80\0", 3)},
        {"", REG_SZ, std::string("default\0", 8)},
        {"Number", REG_DWORD, std::string("\x10\0\0\0", 4)},
    };
    DWORD index = 0;
    for (const Expected& e : expected) {
        char name[32];
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        BYTE data[32];
        DWORD size = sizeof data;
        ASSERT_EQ(RegEnumValueA(run_, index++, name, &nameLength, nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_STREQ(name, e.name);
        EXPECT_EQ(nameLength, std::strlen(e.name));
        EXPECT_EQ(type, e.type) << e.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), e.data) << e.name;
    }
    char name[32];
    DWORD nameLength = sizeof name;
    EXPECT_EQ(RegEnumValueA(run_, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryEnum, ValueEnumerationReportsSizesAndAsksForRoom) {
    char name[32];
    DWORD nameLength = 6;  // "Second" needs 7
    EXPECT_EQ(RegEnumValueA(run_, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    nameLength = sizeof name;
    DWORD size = 0;
    DWORD type = 0;
    EXPECT_EQ(RegEnumValueA(run_, 1, name, &nameLength, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, "First");
    EXPECT_EQ(size, 3u);

    BYTE data[2];
    size = sizeof data;
    nameLength = sizeof name;
    std::memset(name, 0, sizeof name);
    EXPECT_EQ(RegEnumValueA(run_, 1, name, &nameLength, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(name, "First");

    nameLength = sizeof name;
    EXPECT_EQ(RegEnumValueA(run_, 1, name, &nameLength, nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
}
