// Moving files of a machine image now, and scheduling them for the next start of Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PendingRenames.h"
#include "support/TestMachine.h"
#include "win32api.h"

namespace {

constexpr char kSessionManager[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=dword:00000001\n\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Session Manager]\n\"BootExecute\"=\"autocheck\"\n";

using test::PendingRenames;

class MoveFiles : public testing::Test {
protected:
    void SetUp() override {
        machine_.AddRegistry(kSessionManager);
        machine_.AddFiles("file C:\\Temp\\a.txt text=\"a\"\nfile C:\\Temp\\b.txt text=\"b\" attributes=R\n"
                          "file C:\\Temp\\held.exe size=8\ndir C:\\Temp\\Sub\n");
        machine_.Description()["processes"] = {
            {{"pid", 300},
             {"image", "C:\\Temp\\held.exe"},
             {"openFiles", {{{"path", "C:\\Temp\\held.exe"}, {"access", "read"}, {"share", "read"}}}}}};
    }
    test::TestMachine machine_;
};

TEST_F(MoveFiles, DeletionAtTheNextStartIsAPairOfTheFullPathAndAnEmptyString) {
    machine_.Open();
    EXPECT_TRUE(MoveFileExW(WSTR("\\\\?\\C:\\Temp\\held.exe"), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(MoveFileExA("C:\\Temp\\..\\Temp\\a.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(MoveFileExW(WSTR("C:\\Temp\\b.txt"), WSTR("C:\\Temp\\c.txt"),
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(PendingRenames(), (std::vector<std::u16string>{u"\\??\\C:\\Temp\\held.exe", u"",
                                                            u"\\??\\C:\\Temp\\a.txt", u"",
                                                            u"\\??\\C:\\Temp\\b.txt", u"!\\??\\C:\\Temp\\c.txt"}));
    // Nothing moves before the restart.
    EXPECT_NE(GetFileAttributesA("C:\\Temp\\held.exe"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(MoveFileExW(WSTR("C:\\Temp\\a.txt"), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(MoveFiles, Windows98HasNoMoveFileEx) {
    machine_.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 10}};
    machine_.Open();
    EXPECT_FALSE(MoveFileExA("C:\\Temp\\a.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

TEST_F(MoveFiles, AMoveNowRenamesOrRefusesAsWindowsDoes) {
    machine_.Open();
    EXPECT_FALSE(MoveFileExA("C:\\Temp\\a.txt", "C:\\Temp\\b.txt", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(MoveFileExA("C:\\Temp\\a.txt", "C:\\Temp\\b.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));  // b.txt is read-only
    EXPECT_FALSE(MoveFileExA("C:\\Temp\\held.exe", "C:\\Temp\\moved.exe", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExA("C:\\Temp\\none.txt", "C:\\Temp\\moved.txt", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(MoveFileExA("C:\\Temp\\a.txt", "C:\\Temp\\Sub\\z.txt", 0));
    EXPECT_EQ(test::ReadFileText(machine_.HostPath("C:\\Temp\\Sub\\z.txt")), "a");
    EXPECT_TRUE(MoveFileExW(WSTR("C:\\Temp\\Sub"), WSTR("C:\\Temp\\Other"), 0));
    EXPECT_NE(GetFileAttributesA("C:\\Temp\\Other\\z.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA("C:\\Temp\\Sub\\z.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(PendingRenames().empty());
}

// MoveFile is on both families: it renames now, never replaces and refuses a file in use.
class MoveFileOnEitherFamily : public MoveFiles, public testing::WithParamInterface<const char*> {};

TEST_P(MoveFileOnEitherFamily, RenamesWithoutReplacing) {
    if (std::string(GetParam()) == "9x") machine_.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 10}};
    machine_.Open();
    EXPECT_FALSE(MoveFileA("C:\\Temp\\a.txt", "C:\\Temp\\b.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(MoveFileA("C:\\Temp\\held.exe", "C:\\Temp\\moved.exe"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileA("C:\\Temp\\a.txt", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(MoveFileA("C:\\Temp\\a.txt", "C:\\Temp\\Sub\\z.txt"));
    EXPECT_EQ(test::ReadFileText(machine_.HostPath("C:\\Temp\\Sub\\z.txt")), "a");
    EXPECT_EQ(GetFileAttributesA("C:\\Temp\\a.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(test::ReadFileText(machine_.HostPath("C:\\Temp\\b.txt")), "b");
}

INSTANTIATE_TEST_SUITE_P(Families, MoveFileOnEitherFamily, testing::Values("XP", "9x"));

}  // namespace
