#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegistryFixture.h"
#include "app/RemovalState.h"
#include "registry/ValuesNamingFile.h"

using namespace regtest;

namespace {

const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

const char kRunValues[] = R"(
"First"="c:\\windows\\system32\\EVIL.EXE"
"Second"="C:\\WINDOWS\\system32\\evil.exe /start"
"Third"="C:\\WINDOWS\\system32\\evil.exe"
"Fourth"=dword:00000001
"Fifth"=hex(2):43,00,3a,00,5c,00,57,00,49,00,4e,00,44,00,4f,00,57,00,53,00,5c,00,73,00,79,00,73,00,74,00,\
  65,00,6d,00,33,00,32,00,5c,00,65,00,76,00,69,00,6c,00,2e,00,65,00,78,00,65,00,00,00
@="C:\\WINDOWS\\system32\\evil.exe"
)";

class ValuesNamingFile : public RegistryFix {
protected:
    void AddRunValues() {
        machine_.AddRegistry(std::string("[HKEY_LOCAL_MACHINE\\") + kRunKey + "]" + kRunValues +
                             "\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                             "\"Mine\"=\"C:\\\\WINDOWS\\\\SYSTEM32\\\\evil.exe\"\n");
    }

    void ExpectOnlyTheOtherValuesLeft() {
        EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kRunKey, "First"), "<no value>");
        EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kRunKey, "Second"), "C:\\WINDOWS\\system32\\evil.exe /start");
        EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kRunKey, "Third"), "<no value>");
        EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kRunKey, "Fourth"), "1");
        EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kRunKey, "Fifth"), "C:\\WINDOWS\\system32\\evil.exe");
        EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kRunKey, ""), "<no value>");
    }
};

const std::vector<std::string> kMachineLines = {
    "registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run: First (value deleted)",
    "registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run: Third (value deleted)",
    "registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run: (Default value deleted)",
};

}  // namespace

TEST_F(ValuesNamingFile, DeletesTheStringValuesThatHoldExactlyThePathInWideText) {
    AddRunValues();
    Open();
    DeleteValuesNamingFile<WCHAR>("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                                  WSTR("C:\\WINDOWS\\system32\\evil.exe"), 1);
    ExpectOnlyTheOtherValuesLeft();
    EXPECT_EQ(LogLines(), kMachineLines);
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 3);
}

TEST_F(ValuesNamingFile, CurrentUserKeysAreSearchedUnderEveryUserKey) {
    AddRunValues();
    Open();
    DeleteValuesNamingFile<WCHAR>("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                  WSTR("C:\\WINDOWS\\system32\\evil.exe"), 1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{std::string("registry: HKEY_USERS\\") + kAlice +
                                                   "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: Mine (value "
                                                   "deleted)"});
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kRunKey, "First"), "c:\\windows\\system32\\EVIL.EXE");
}

TEST_F(ValuesNamingFile, Windows9xReadsAnsiText) {
    machine_.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 10}, {"build", 2222}};
    AddRunValues();
    Open();
    DeleteValuesNamingFile<char>("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                                 "C:\\WINDOWS\\system32\\evil.exe", 1);
    ExpectOnlyTheOtherValuesLeft();
    std::vector<std::string> expected;
    for (const std::string& line : kMachineLines) {
        expected.push_back("registry: HKLM" + line.substr(std::string("registry: HKEY_LOCAL_MACHINE").size()));
    }
    EXPECT_EQ(LogLines(), expected);
}

TEST_F(ValuesNamingFile, AnUnknownRootOrAMissingKeyDoesNothing) {
    AddRunValues();
    Open();
    DeleteValuesNamingFile<WCHAR>("hklm\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                                  WSTR("C:\\WINDOWS\\system32\\evil.exe"), 1);
    DeleteValuesNamingFile<WCHAR>("HKLM\\SOFTWARE\\Nowhere", WSTR("C:\\WINDOWS\\system32\\evil.exe"), 1);
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kRunKey, "First"), "c:\\windows\\system32\\EVIL.EXE");
    EXPECT_TRUE(LogLines().empty());
}

// A value name is the threat's to choose: a line feed in it must not forge a second log line.
TEST_F(ValuesNamingFile, AControlCharacterInAValueNameCannotSplitItsLine) {
    machine_.AddRegistry(std::string("[HKEY_LOCAL_MACHINE\\") + kRunKey + "]\n");
    Open();
    HKEY run = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kRunKey, &run), ERROR_SUCCESS);
    const char data[] = "C:\\WINDOWS\\system32\\evil.exe";
    ASSERT_EQ(RegSetValueExA(run, "Up\r\nregistry: forged", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof data),
              ERROR_SUCCESS);
    RegCloseKey(run);
    DeleteValuesNamingFile<WCHAR>("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                                  WSTR("C:\\WINDOWS\\system32\\evil.exe"), 1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\"
                                                   "CurrentVersion\\Run: Up<0D><0A>registry: forged (value deleted)"});
}
