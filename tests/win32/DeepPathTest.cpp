// Paths far longer than the host allows for one system call: the layer reaches them folder by
// folder, as Windows reaches paths of up to 32767 characters with the "\\?\" prefix.
#include <gtest/gtest.h>

#include <string>

#include "files/FileScanMachine.h"
#include "win32api.h"

namespace {

TEST(DeepPaths, FilesFarBelowTheHostPathLimitAreCreatedListedAndDeleted) {
    test::TestMachine machine;
    machine.AddFiles("dir C:\\Deep\n");
    machine.Open();
    const int depth = 3000;  // 6000 characters of path, beyond the host's 4096 bytes
    test::MakeNestedFolders(machine.HostPath("C:\\Deep"), depth);
    std::u16string folder = u"\\\\?\\C:\\Deep";
    for (int level = 0; level < depth; ++level) folder += u"\\d";
    std::u16string file = folder + u"\\bottom.txt";

    HANDLE created = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(created, "deep", 4, &written, nullptr));
    CloseHandle(created);
    EXPECT_EQ(GetFileAttributesW(file.c_str()), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

    WIN32_FIND_DATAW data;
    std::u16string pattern = folder + u"\\*.*";
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::u16string last;
    do last = reinterpret_cast<const char16_t*>(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
    EXPECT_EQ(last, u"bottom.txt");
    EXPECT_EQ(data.nFileSizeLow, 4u);

    EXPECT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(file.c_str()));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    // Climbing back folder by folder, as a walk does, removes every level.
    for (int level = depth; level > 0; --level) {
        ASSERT_TRUE(RemoveDirectoryW(folder.c_str())) << "level " << level;
        folder.resize(folder.size() - 2);
    }
    EXPECT_TRUE(std::filesystem::is_empty(machine.HostPath("C:\\Deep")));
}

}  // namespace
