// The forms of a path that Windows takes for a file: 8.3 names for long ones, names with trailing
// periods and spaces, the "\\?\" prefix that keeps a path as written, a trailing separator.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/PendingRenames.h"
#include "support/TestMachine.h"
#include "win32api.h"

namespace {

constexpr char kSessionManager[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=dword:00000001\n\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Session Manager]\n\"BootExecute\"=\"autocheck\"\n";

class PathForms : public testing::Test {
protected:
    void SetUp() override {
        machine_.AddRegistry(kSessionManager);
        machine_.AddFiles(
            "file \"C:\\Work\\Long Folder Name\\another file.txt\" text=\"first\"\n"
            "file \"C:\\Work\\Long Folder Name\\another fine.txt\" text=\"second\"\n"
            "file \"C:\\Work\\Long Folder Name\\third one.txt\" text=\"third\"\n"
            "file C:\\Work\\dot.txt text=\"dot\"\n"
            "file C:\\Work\\Sub\\inner.txt text=\"inner\"\n");
        machine_.Open();
    }
    bool Exists(const std::string& path) {
        return std::filesystem::exists(std::filesystem::symlink_status(machine_.HostPath(path)));
    }

    test::TestMachine machine_;
};

TEST_F(PathForms, AShortNameOpensEverywhereTheLongNameDoes) {
    char shortPath[MAX_PATH];
    ASSERT_NE(GetShortPathNameA("C:\\Work\\Long Folder Name\\another fine.txt", shortPath, sizeof shortPath), 0u);
    EXPECT_STREQ(shortPath, "C:\\Work\\LONGFO~1\\ANOTHE~2.TXT");

    EXPECT_EQ(GetFileAttributesA("C:\\Work\\LONGFO~1"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_NE(GetFileAttributesA("C:\\WORK\\longfo~1\\another file.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(SetFileAttributesA("C:\\Work\\LONGFO~1\\ANOTHE~1.TXT", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\Long Folder Name\\another file.txt"),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));

    HANDLE file = CreateFileW(WSTR("C:\\Work\\LONGFO~1\\ANOTHE~2.TXT"), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char text[16] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, text, sizeof text, &got, nullptr));
    EXPECT_EQ(std::string(text, got), "second");
    CloseHandle(file);

    EXPECT_TRUE(DeleteFileA("C:\\Work\\LONGFO~1\\ANOTHE~2.TXT"));
    EXPECT_FALSE(Exists("C:\\Work\\Long Folder Name\\another fine.txt"));
    EXPECT_TRUE(Exists("C:\\Work\\Long Folder Name\\another file.txt"));

    EXPECT_TRUE(MoveFileExA("C:\\Work\\LONGFO~1\\THIRDO~1.TXT", "C:\\Work\\LONGFO~1\\moved.txt", 0));
    EXPECT_TRUE(Exists("C:\\Work\\Long Folder Name\\moved.txt"));

    // A name of the short form that no entry has is missing, as any other name.
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\LONGFO~1\\ANOTHE~7.TXT"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\LONGFO~2\\ANOTHE~1.TXT"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(PathForms, AScheduledDeletionThroughAShortNameKeepsThePathAsGiven) {
    EXPECT_TRUE(MoveFileExA("C:\\Work\\LONGFO~1\\ANOTHE~1.TXT", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(test::PendingRenames(),
              (std::vector<std::u16string>{u"\\??\\C:\\Work\\LONGFO~1\\ANOTHE~1.TXT", u""}));
}

TEST_F(PathForms, TrailingPeriodsAndSpacesAreDroppedWithoutTheLongPathPrefix) {
    struct Case {
        const char* path;
        DWORD attributes;  // INVALID_FILE_ATTRIBUTES: not found, with `error`
        DWORD error;
    } cases[] = {
        {"C:\\Work\\dot.txt.", FILE_ATTRIBUTE_ARCHIVE, 0},
        {"C:\\Work\\dot.txt . .", FILE_ATTRIBUTE_ARCHIVE, 0},
        {"C:\\Work.\\dot.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
        {"C:\\Work\\Sub.\\inner.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
        {"C:\\Work\\...", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"C:/Work/dot.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
        {"\\\\?\\C:\\Work\\dot.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
        {"\\\\?\\C:\\Work\\dot.txt.", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"\\\\?\\C:\\Work\\dot.txt ", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"\\\\?\\C:\\Work/dot.txt", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
        {"C:\\Work\\dot.txt\\", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
        {"C:\\Work\\dot.txt/", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
        {"C:\\Work\\Sub\\", FILE_ATTRIBUTE_DIRECTORY, 0},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesA(c.path), c.attributes) << c.path;
        if (c.attributes == INVALID_FILE_ATTRIBUTES) EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

TEST_F(PathForms, ANameWithTrailingPeriodsIsDeletedMovedAndScheduledWithoutThem) {
    HANDLE file = CreateFileA("C:\\Work\\Sub\\inner.txt.", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_FALSE(DeleteFileA("C:\\Work\\dot.txt\\"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_TRUE(MoveFileExA("C:\\Work\\Sub\\inner.txt  ", "C:\\Work\\Sub\\renamed.txt..", 0));
    EXPECT_TRUE(Exists("C:\\Work\\Sub\\renamed.txt"));
    EXPECT_TRUE(MoveFileExA("C:\\Work\\Sub.\\renamed.txt.", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(test::PendingRenames(), (std::vector<std::u16string>{u"\\??\\C:\\Work\\Sub\\renamed.txt", u""}));
    EXPECT_TRUE(DeleteFileA("C:\\Work\\dot.txt."));
    EXPECT_FALSE(Exists("C:\\Work\\dot.txt"));
}

TEST_F(PathForms, WithTheLongPathPrefixANameKeepsItsTrailingPeriods) {
    HANDLE file = CreateFileW(WSTR("\\\\?\\C:\\Work\\kept."), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(std::filesystem::exists(machine_.HostPath("C:\\Work") / "kept."));
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\kept."), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFileW(WSTR("\\\\?\\C:\\Work\\kept.")));
    EXPECT_FALSE(std::filesystem::exists(machine_.HostPath("C:\\Work") / "kept."));
}

}  // namespace
