// The C library's streams over files of a machine: opened as the C library on Windows opens a
// file, so that the machine's sharing rules and its refusal of links hold for them too.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/TestMachine.h"
#include "win32/crt.h"
#include "win32api.h"

namespace {

class MachineFiles : public testing::Test {
protected:
    void SetUp() override {
        machine_.AddFiles(
            "file C:\\notes.txt text=\"one\\r\\n\"\n"
            "file C:\\held.txt text=\"secret\"\n");
        machine_.Description()["processes"] = {
            {{"pid", 900},
             {"image", "C:\\tool.exe"},
             {"openFiles", {{{"path", "C:\\held.txt"}, {"access", "write"}, {"share", ""}}}}}};
        machine_.Open();
    }

    std::string Read(const char* path) {
        std::FILE* stream = OpenMachineFile(path, "rb");
        if (stream == nullptr) return "(cannot open)";
        std::string text;
        for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
        EXPECT_EQ(std::fclose(stream), 0);
        return text;
    }

    test::TestMachine machine_;
};

TEST_F(MachineFiles, StreamsCreateAppendAndReadAsFopenDoes) {
    std::FILE* created = OpenMachineFile("C:\\new.txt", "w");
    ASSERT_NE(created, nullptr);
    std::fputs("first\n", created);
    ASSERT_EQ(std::fclose(created), 0);
    std::FILE* appended = OpenMachineFile("C:\\NEW.TXT", "a");
    ASSERT_NE(appended, nullptr);
    std::fputs("second\n", appended);
    ASSERT_EQ(std::fclose(appended), 0);
    EXPECT_EQ(Read("C:\\new.txt"), "first\nsecond\n");
    EXPECT_EQ(test::ReadFileText(machine_.HostPath("C:\\new.txt")), "first\nsecond\n");
    EXPECT_EQ(OpenMachineFile("C:\\missing.txt", "r"), nullptr);
    EXPECT_EQ(OpenMachineFile("C:\\notes.txt", "x"), nullptr);
}

TEST_F(MachineFiles, AFileHeldWithoutReadSharingCannotBeRead) {
    EXPECT_EQ(OpenMachineFile("C:\\held.txt", "r"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Read("C:\\notes.txt"), "one\r\n");
}

TEST_F(MachineFiles, AnOpenStreamHoldsItsFileLikeAHandle) {
    std::FILE* stream = OpenMachineFile("C:\\notes.txt", "r");
    ASSERT_NE(stream, nullptr);
    HANDLE exclusive = CreateFileA("C:\\notes.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    HANDLE shared = CreateFileA("C:\\notes.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(shared, INVALID_HANDLE_VALUE);
    CloseHandle(shared);
    ASSERT_EQ(std::fclose(stream), 0);
    exclusive = CreateFileA("C:\\notes.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    CloseHandle(exclusive);
}

TEST_F(MachineFiles, ALinkIsNeverOpened) {
    std::filesystem::create_symlink("/etc/hostname", machine_.HostPath("C:\\") / "link.txt");
    EXPECT_EQ(OpenMachineFile("C:\\link.txt", "r"), nullptr);
    EXPECT_EQ(OpenMachineFile("C:\\link.txt", "w"), nullptr);
    EXPECT_TRUE(std::filesystem::is_symlink(machine_.HostPath("C:\\") / "link.txt"));
}

}  // namespace

namespace {

// A file of the image that is also a file of the host (a hard link) is never written through:
// writing it in place is refused, and emptying it makes a new file in its place.
TEST_F(MachineFiles, AFileWithAnotherNameIsNeverWrittenThroughIt) {
    test::TempFolder host;
    const std::filesystem::path outside = host.Path() / "outside.txt";
    std::FILE* seed = std::fopen(outside.c_str(), "wb");
    ASSERT_NE(seed, nullptr);
    std::fputs("host text", seed);
    std::fclose(seed);
    std::filesystem::create_hard_link(outside, machine_.HostPath("C:\\linked.txt"));

    for (const char* mode : {"r+b", "ab"}) {
        EXPECT_EQ(OpenMachineFile("C:\\linked.txt", mode), nullptr) << mode;
    }
    std::FILE* stream = OpenMachineFile("C:\\linked.txt", "wb");
    ASSERT_NE(stream, nullptr);
    std::fputs("new text", stream);
    EXPECT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(test::ReadFileText(outside), "host text");
    EXPECT_EQ(Read("C:\\linked.txt"), "new text");
}

}  // namespace
