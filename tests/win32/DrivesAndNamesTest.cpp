// The drives of a machine, and the 8.3 names of its files on either Windows family.
#include <gtest/gtest.h>

#include <string>

#include "kernel32/ShortNames.h"
#include "support/TestMachine.h"
#include "win32api.h"

namespace {

TEST(Drives, AreListedInLetterOrderWithTheirTypes) {
    test::TestMachine machine;
    machine.Description()["drives"] = {{{"letter", "A"}, {"type", "removable"}},
                                       {{"letter", "C"}, {"type", "fixed"}, {"folder", "C"}},
                                       {{"letter", "E"}, {"type", "cdrom"}},
                                       {{"letter", "D"}, {"type", "fixed"}, {"folder", "D"}},
                                       {{"letter", "M"}, {"type", "remote"}, {"folder", "share"}}};
    machine.AddFiles("dir D:\\x\ndir M:\\y\n");
    machine.Open();
    EXPECT_EQ(GetLogicalDriveStringsA(0, nullptr), 21u);
    char strings[21];
    EXPECT_EQ(GetLogicalDriveStringsA(20, strings), 21u);
    ASSERT_EQ(GetLogicalDriveStringsA(21, strings), 20u);
    EXPECT_EQ(std::string(strings, 21), std::string("A:\\\0C:\\\0D:\\\0E:\\\0M:\\\0\0", 21));
    struct Case {
        const char* root;
        UINT type;
    } cases[] = {{"A:\\", DRIVE_REMOVABLE}, {"C:\\", DRIVE_FIXED}, {"d:\\", DRIVE_FIXED}, {"E:\\", DRIVE_CDROM},
                 {"M:\\", DRIVE_REMOTE},    {"Q:\\", DRIVE_NO_ROOT_DIR}, {"C:\\WINDOWS\\", DRIVE_NO_ROOT_DIR},
                 {nullptr, DRIVE_FIXED}};
    for (const Case& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << (c.root ? c.root : "(current)");
}

TEST(ShortNames, AreFormedFromTheNameAndNumberedByCollisionInTheFolder) {
    using win32::MakeShortNames;
    using win32::ShortNameRule;
    std::vector<std::string> names = {"Long Name One.txt", "Long Name Two.txt", "LONGNA~1.TXT", "a+b.c",
                                      "archive.tar.gz",    ".profile",          "readme.txt",   "Program Files"};
    std::vector<std::string> ntfs = MakeShortNames(names, ShortNameRule::Ntfs);
    EXPECT_EQ(ntfs, (std::vector<std::string>{"LONGNA~2.TXT", "LONGNA~3.TXT", "", "A_B~1.C", "ARCHIV~1.GZ",
                                              "PROFIL~1", "", "PROGRA~1"}));
    std::vector<std::string> fat = MakeShortNames({"readme.txt", "MSUPD32.EXE", "My Documents"}, ShortNameRule::Fat);
    EXPECT_EQ(fat, (std::vector<std::string>{"README.TXT", "", "MYDOCU~1"}));

    std::vector<std::string> crowded;
    for (int i = 0; i < 12; ++i) crowded.push_back("Document number " + std::to_string(i) + ".doc");
    std::vector<std::string> numbered = MakeShortNames(crowded, ShortNameRule::Ntfs);
    EXPECT_EQ(numbered[0], "DOCUME~1.DOC");
    EXPECT_EQ(numbered[8], "DOCUME~9.DOC");
    EXPECT_EQ(numbered[9], "DOCUM~10.DOC");
    EXPECT_EQ(numbered[11], "DOCUM~12.DOC");
    // Another crowd whose names share five of the first six characters meets the numbers taken
    // by the first one once its names are cut to five.
    for (int i = 0; i < 12; ++i) crowded.push_back("Documz " + std::to_string(i) + ".doc");
    numbered = MakeShortNames(crowded, ShortNameRule::Ntfs);
    EXPECT_EQ(numbered[12], "DOCUMZ~1.DOC");
    EXPECT_EQ(numbered[20], "DOCUMZ~9.DOC");
    EXPECT_EQ(numbered[21], "DOCUM~13.DOC");
    EXPECT_EQ(numbered[23], "DOCUM~15.DOC");
}

TEST(ShortPathName, ReplacesEachNameByItsShortNameOnWindows98) {
    test::TestMachine machine;
    machine.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 10}};
    machine.AddFiles("file \"C:\\My Documents\\funny screensaver.scr\" size=4\nfile C:\\WINDOWS\\SYSTEM\\msupd32.exe size=4\n");
    machine.Open();
    char shortPath[MAX_PATH];
    const char* longPath = "C:\\My Documents\\funny screensaver.scr";
    EXPECT_EQ(GetShortPathNameA(longPath, shortPath, sizeof shortPath), 24u);
    EXPECT_STREQ(shortPath, "C:\\MYDOCU~1\\FUNNYS~1.SCR");
    EXPECT_EQ(GetShortPathNameA(longPath, shortPath, 24), 25u);
    EXPECT_EQ(GetShortPathNameA("c:\\windows\\system\\MSUPD32.EXE", shortPath, sizeof shortPath), 29u);
    EXPECT_STREQ(shortPath, "c:\\WINDOWS\\SYSTEM\\MSUPD32.EXE");
    EXPECT_EQ(GetShortPathNameA("C:\\My Documents\\none.scr", shortPath, sizeof shortPath), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetShortPathNameA("C:\\Missing\\none.scr", shortPath, sizeof shortPath), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(TempPath, TheWideFormIsTheAnsiDirectoryWithItsBackslash) {
    test::TestMachine machine;
    machine.Description()["environment"] = {{"TMP", "C:\\Temp\\Run 1"}};
    machine.Open();
    WCHAR path[MAX_PATH];
    EXPECT_EQ(GetTempPathW(3, path), 15u);
    ASSERT_EQ(GetTempPathW(MAX_PATH, path), 14u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(path)), u"C:\\Temp\\Run 1\\");
}

}  // namespace
