// Profile (.INI) files of a machine image, read and written as Windows does, WININIT.INI above all.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/TestMachine.h"
#include "win32api.h"

namespace {

class ProfileFiles : public testing::Test {
protected:
    void SetUp() override {
        machine_.AddFiles("file C:\\WINDOWS\\SYSTEM.INI size=0\n");
        machine_.Open();
        std::ofstream(machine_.HostPath("C:\\WINDOWS\\SYSTEM.INI"), std::ios::binary)
            << "; setup\r\n[boot]\r\nshell = Explorer.exe \r\ndrivers=\"mmsystem.dll\"\r\n\r\n[386Enh]\r\n"
               "woafont=dosapp.fon\r\n";
    }
    std::string Text(const char* windowsPath) { return test::ReadFileText(machine_.HostPath(windowsPath)); }

    test::TestMachine machine_;
};

TEST_F(ProfileFiles, ReadsValuesKeysAndSectionsOfAFileInTheWindowsDirectory) {
    char buffer[64];
    EXPECT_EQ(GetPrivateProfileStringA("BOOT", "Shell", "", buffer, sizeof buffer, "system.ini"), 12u);
    EXPECT_STREQ(buffer, "Explorer.exe");
    EXPECT_EQ(GetPrivateProfileStringA("boot", "drivers", "", buffer, sizeof buffer, "C:\\WINDOWS\\SYSTEM.INI"), 12u);
    EXPECT_STREQ(buffer, "mmsystem.dll");
    EXPECT_EQ(GetPrivateProfileStringA("boot", "none", "fallback  ", buffer, sizeof buffer, "system.ini"), 8u);
    EXPECT_STREQ(buffer, "fallback");
    EXPECT_EQ(GetPrivateProfileStringA("boot", "shell", "", buffer, 5, "system.ini"), 4u);
    EXPECT_STREQ(buffer, "Expl");
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, "system.ini"), 12u);
    EXPECT_EQ(std::string(buffer, 13), std::string("boot\0" "386Enh\0\0", 13));
    EXPECT_EQ(GetPrivateProfileSectionA("boot", buffer, sizeof buffer, "system.ini"), 44u);
    EXPECT_EQ(std::string(buffer, 45), std::string("shell = Explorer.exe\0drivers=\"mmsystem.dll\"\0\0", 45));
    EXPECT_EQ(GetPrivateProfileSectionA("boot", buffer, 10, "system.ini"), 8u);
    EXPECT_EQ(GetPrivateProfileStringA("boot", "shell", "d", buffer, sizeof buffer, "C:\\nothing.ini"), 1u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProfileFiles, WritingCreatesTheFileAndReplacesOnlyTheFirstEntryOfAKey) {
    EXPECT_TRUE(WritePrivateProfileStringA("rename", "NUL", "C:\\WINDOWS\\SYSTEM\\A.EXE", "C:\\WINDOWS\\WININIT.INI"));
    EXPECT_EQ(Text("C:\\WINDOWS\\WININIT.INI"), "[rename]\r\nNUL=C:\\WINDOWS\\SYSTEM\\A.EXE\r\n");
    const char section[] = "NUL=C:\\A.EXE\0NUL=C:\\B.EXE\0NUL=C:\\C.EXE\0";
    EXPECT_TRUE(WritePrivateProfileSectionA("rename", section, "C:\\WINDOWS\\WININIT.INI"));
    EXPECT_TRUE(WritePrivateProfileStringA("rename", "nul", "C:\\D.EXE", "C:\\WINDOWS\\WININIT.INI"));
    // The entry keeps the spelling of its key.
    EXPECT_EQ(Text("C:\\WINDOWS\\WININIT.INI"), "[rename]\r\nNUL=C:\\D.EXE\r\nNUL=C:\\B.EXE\r\nNUL=C:\\C.EXE\r\n");
    EXPECT_FALSE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, "C:\\WINDOWS\\WININIT.INI"));
}

TEST_F(ProfileFiles, KeysAndSectionsAreAddedInPlaceAndRemoved) {
    EXPECT_TRUE(WritePrivateProfileStringA("boot", "network.drv", "", "system.ini"));
    EXPECT_TRUE(WritePrivateProfileStringA("New", "a", "1", "system.ini"));
    EXPECT_TRUE(WritePrivateProfileStringA("boot", "drivers", nullptr, "system.ini"));
    EXPECT_TRUE(WritePrivateProfileStringA("386Enh", nullptr, nullptr, "system.ini"));
    EXPECT_EQ(Text("C:\\WINDOWS\\SYSTEM.INI"),
              "; setup\r\n[boot]\r\nshell = Explorer.exe \r\nnetwork.drv=\r\n\r\n[New]\r\na=1\r\n");
}

TEST_F(ProfileFiles, AReadOnlyFileIsNotWritten) {
    ASSERT_TRUE(SetFileAttributesA("C:\\WINDOWS\\SYSTEM.INI", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(WritePrivateProfileStringA("boot", "shell", "evil.exe", "system.ini"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace

namespace {

// A file of the image that is also a file of the host (a hard link): writing the profile must
// leave the host's file as it was, with its attributes kept on the new one.
TEST_F(ProfileFiles, WritingAFileWithAnotherNameLeavesThatNameAsItWas) {
    test::TempFolder host;
    std::filesystem::path outside = host.Path() / "outside.ini";
    std::ofstream(outside) << "[host]\r\nkept=1\r\n";
    std::filesystem::path wininit = machine_.HostPath("C:\\WINDOWS\\WININIT.INI");
    std::filesystem::create_hard_link(outside, wininit);
    ASSERT_TRUE(SetFileAttributesA("C:\\WINDOWS\\WININIT.INI", FILE_ATTRIBUTE_HIDDEN));

    ASSERT_TRUE(WritePrivateProfileStringA("rename", "NUL", "C:\\WINDOWS\\BAD.EXE", "wininit.ini"));
    EXPECT_EQ(test::ReadFileText(outside), "[host]\r\nkept=1\r\n");
    EXPECT_NE(Text("C:\\WINDOWS\\WININIT.INI").find("NUL=C:\\WINDOWS\\BAD.EXE"), std::string::npos);
    EXPECT_EQ(GetFileAttributesA("C:\\WINDOWS\\WININIT.INI"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

}  // namespace
