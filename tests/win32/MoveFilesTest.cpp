// Moving files of a machine image now, and scheduling them for the next start of Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestMachine.h"
#include "win32api.h"

namespace {

constexpr char kSessionManager[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=dword:00000001\n\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Session Manager]\n\"BootExecute\"=\"autocheck\"\n";

// The value's strings, empty ones included, without the list's final terminator.
std::vector<std::u16string> PendingRenames() {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    std::vector<std::u16string> strings;
    if (RegQueryValueExW(key, WSTR("PendingFileRenameOperations"), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return strings;
    }
    std::u16string data(size / 2, u'\0');
    RegQueryValueExW(key, WSTR("PendingFileRenameOperations"), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()),
                     &size);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_TRUE(data.ends_with(std::u16string(2, u'\0')));
    data.pop_back();
    for (size_t start = 0; start < data.size();) {
        size_t end = data.find(u'\0', start);
        strings.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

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

}  // namespace
