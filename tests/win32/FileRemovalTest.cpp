// Deleting files, removing folders and copying files of a machine image, with Windows' refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestMachine.h"
#include "win32api.h"

namespace {

class FileRemoval : public testing::Test {
protected:
    void SetUp() override {
        machine_.AddFiles(
            "file C:\\Work\\plain.txt text=\"plain\"\n"
            "file C:\\Work\\locked.txt text=\"ro\" attributes=RA\n"
            "file C:\\Work\\hidden.txt text=\"h\" attributes=HS\n"
            "file C:\\Work\\held.exe size=64\n"
            "file C:\\Work\\shared.exe size=64\n"
            "file C:\\Work\\Full\\inside.txt size=1\n"
            "dir  C:\\Work\\Empty\n");
        machine_.Description()["processes"] = {
            {{"pid", 1200},
             {"image", "C:\\Work\\held.exe"},
             {"openFiles",
              {{{"path", "C:\\Work\\held.exe"}, {"access", "read"}, {"share", "read"}},
               {{"path", "C:\\Work\\shared.exe"}, {"access", "read"}, {"share", "read,delete"}}}}}};
        machine_.Open();
    }
    bool Exists(const char* path) { return std::filesystem::exists(std::filesystem::symlink_status(machine_.HostPath(path))); }

    test::TestMachine machine_;
};

TEST_F(FileRemoval, DeleteFileSucceedsOrRefusesAsWindowsDoes) {
    struct Case {
        const char* path;
        BOOL result;
        DWORD error;
        bool remains;
    } cases[] = {
        {"C:\\Work\\plain.txt", TRUE, 0, false},
        {"C:\\work\\HIDDEN.TXT", TRUE, 0, false},
        {"C:\\Work\\locked.txt", FALSE, ERROR_ACCESS_DENIED, true},
        {"C:\\Work\\held.exe", FALSE, ERROR_SHARING_VIOLATION, true},
        {"C:\\Work\\shared.exe", TRUE, 0, false},
        {"C:\\Work\\none.txt", FALSE, ERROR_FILE_NOT_FOUND, false},
        {"C:\\Nowhere\\none.txt", FALSE, ERROR_PATH_NOT_FOUND, false},
        {"C:\\Work\\Empty", FALSE, ERROR_ACCESS_DENIED, true},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(DeleteFileA(c.path), c.result) << c.path;
        if (!c.result) EXPECT_EQ(GetLastError(), c.error) << c.path;
        EXPECT_EQ(Exists(c.path), c.remains) << c.path;
    }
}

TEST_F(FileRemoval, AProcessOfTheMachineHoldsAFileNotItsName) {
    auto openForWriting = [](const char* path) {
        return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    // Its holder shares it for deleting, so it may be renamed, but not for writing.
    ASSERT_TRUE(MoveFileA("C:\\Work\\shared.exe", "C:\\Work\\renamed.exe"));
    EXPECT_EQ(openForWriting("C:\\Work\\renamed.exe"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    HANDLE created = CreateFileA("C:\\Work\\shared.exe", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);
    HANDLE reopened = openForWriting("C:\\Work\\shared.exe");
    EXPECT_NE(reopened, INVALID_HANDLE_VALUE);
    CloseHandle(reopened);
}

TEST_F(FileRemoval, AFileOpenHereWithoutDeleteSharingCannotBeDeletedUntilClosed) {
    HANDLE open = CreateFileW(WSTR("C:\\Work\\plain.txt"), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(WSTR("C:\\Work\\plain.txt")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(open);
    EXPECT_TRUE(DeleteFileW(WSTR("C:\\Work\\plain.txt")));
}

TEST_F(FileRemoval, AFileDeletedWhileOpenWithDeleteSharingStaysDeletePendingUntilItsLastHandleCloses) {
    auto open = [] {
        return CreateFileA("C:\\Work\\plain.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE first = open();
    HANDLE second = open();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeleteFileA("C:\\Work\\plain.txt"));
    EXPECT_TRUE(Exists("C:\\Work\\plain.txt"));

    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA("C:\\Work\\plain.txt", &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(found.cFileName, "plain.txt");
    FindClose(find);
    char text[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(first, text, sizeof text, &got, nullptr));
    EXPECT_EQ(std::string(text, got), "plain");

    // Every open of the name fails meanwhile, a new file of that name too.
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreateFileA("C:\\Work\\plain.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\plain.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileA("C:\\Work\\plain.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(MoveFileExA("C:\\Work\\plain.txt", "C:\\Work\\moved.txt", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    CloseHandle(first);
    EXPECT_TRUE(Exists("C:\\Work\\plain.txt"));
    CloseHandle(second);
    EXPECT_FALSE(Exists("C:\\Work\\plain.txt"));
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\plain.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileRemoval, APendingDeletionSparesAFileThatTookTheNameMeanwhile) {
    HANDLE held = CreateFileA("C:\\Work\\plain.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeleteFileA("C:\\Work\\plain.txt"));
    // Replaced behind the layer's back, as another program of the host might.
    std::filesystem::remove(machine_.HostPath("C:\\Work\\plain.txt"));
    std::filesystem::copy_file(machine_.HostPath("C:\\Work\\hidden.txt"), machine_.HostPath("C:\\Work") / "plain.txt");
    CloseHandle(held);
    EXPECT_TRUE(Exists("C:\\Work\\plain.txt"));
}

TEST_F(FileRemoval, AReadOnlyFileIsDeletedOnceItsAttributesAreNormal) {
    EXPECT_TRUE(SetFileAttributesW(WSTR("C:\\Work\\locked.txt"), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(WSTR("C:\\Work\\locked.txt")), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileW(WSTR("C:\\Work\\locked.txt")));
    EXPECT_FALSE(SetFileAttributesW(WSTR("C:\\Work\\locked.txt"), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileRemoval, RemoveDirectoryTakesOnlyEmptyFolders) {
    EXPECT_FALSE(RemoveDirectoryA("C:\\Work\\Full"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(RemoveDirectoryA("C:\\Work\\plain.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(RemoveDirectoryA("C:\\Work\\Gone"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(RemoveDirectoryW(WSTR("C:\\WORK\\empty")));
    EXPECT_FALSE(Exists("C:\\Work\\Empty"));
    // A folder of the same name made again afterwards is found, not the removed one.
    std::filesystem::create_directory(machine_.HostPath("C:\\Work") / "Empty");
    HANDLE file = CreateFileA("C:\\Work\\Empty\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

TEST_F(FileRemoval, CopyFileCopiesBytesAndAttributesAndHonoursFailIfExists) {
    EXPECT_TRUE(CopyFileA("C:\\Work\\locked.txt", "C:\\Work\\copy.txt", TRUE));
    EXPECT_EQ(test::ReadFileText(machine_.HostPath("C:\\Work\\copy.txt")), "ro");
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\copy.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_FALSE(CopyFileW(WSTR("C:\\Work\\plain.txt"), WSTR("C:\\Work\\copy.txt"), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_FALSE(CopyFileW(WSTR("C:\\Work\\plain.txt"), WSTR("C:\\Work\\copy.txt"), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));  // the copy is read-only
    EXPECT_FALSE(CopyFileW(WSTR("C:\\Work\\missing.txt"), WSTR("C:\\Work\\other.txt"), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
