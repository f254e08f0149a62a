// The run's own files on the host (its log, report and quarantine), where the process is root and
// the folder may be anyone's: each is a new regular file of the run's own, made through the
// folder held open since the place was granted, and nothing else is replaced or followed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/TestMachine.h"
#include "win32/image.h"
#include "win32api.h"

namespace {

namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override { machine_.Open(); }

    // Grants the run `name` in the host folder, as the run names it (in upper case).
    void Grant(const std::string& name, bool folder = false) {
        ASSERT_EQ(win32::GrantHostPlace(Upper(name), host_.Path() / name, folder), "");
    }
    static std::string Upper(std::string text) {
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    static bool WriteWhole(const std::string& name, const std::string& text, DWORD disposition) {
        HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        const bool done = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE;
        CloseHandle(file);
        return done && written == text.size();
    }

    test::TestMachine machine_;
    test::TempFolder host_;
};

TEST_F(HostFiles, ANewFileTakesNoModeFromTheFileItReplaces) {
    // Another user's file in a folder that everyone may write.
    fs::permissions(host_.Path(), static_cast<fs::perms>(01777));
    const fs::path log = host_.Path() / "Kestrom.log";
    std::ofstream(log) << "another user's";
    ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(log.c_str(), 06777), 0);
    Grant("Kestrom.log");
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(WriteWhole("KESTROM.LOG", "the run's", CREATE_ALWAYS));
    ::umask(mask);
    struct stat made {};
    ASSERT_EQ(::lstat(log.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0644u);
    EXPECT_EQ(made.st_uid, ::geteuid());
    EXPECT_EQ(test::ReadFileText(log), "the run's");
}

struct Taken {
    const char* name;
    std::function<void(const fs::path& place, const fs::path& elsewhere)> make;
};

// A device, a pipe, a link or a dangling link where a file of the run's goes: neither a rename
// (how the report is put in place) nor a new file (how the log is made) replaces or follows it.
TEST_F(HostFiles, ReplaceNothingButARegularFile) {
    const Taken takers[] = {
        {"character device", [](const fs::path& place, const fs::path&) {
             ASSERT_EQ(::mknod(place.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         }},
        {"pipe", [](const fs::path& place, const fs::path&) { ASSERT_EQ(::mkfifo(place.c_str(), 0666), 0); }},
        {"link", [](const fs::path& place, const fs::path& elsewhere) {
             std::ofstream(elsewhere) << "a file of the host";
             fs::create_symlink(elsewhere, place);
         }},
        {"dangling link", [](const fs::path& place, const fs::path& elsewhere) { fs::create_symlink(elsewhere, place); }},
    };
    Grant("report.json");
    const fs::path place = host_.Path() / "report.json";
    const fs::path elsewhere = host_.Path() / "elsewhere";
    for (const Taken& taker : takers) {
        fs::remove(place);
        fs::remove(elsewhere);
        taker.make(place, elsewhere);
        struct stat before {};
        ASSERT_EQ(::lstat(place.c_str(), &before), 0);
        const std::string had = fs::exists(elsewhere) ? test::ReadFileText(elsewhere) : "<none>";

        ASSERT_TRUE(WriteWhole("REPORT.JSON.TMP", "{}", CREATE_ALWAYS)) << taker.name;
        EXPECT_FALSE(MoveFileExA("REPORT.JSON.TMP", "REPORT.JSON", MOVEFILE_REPLACE_EXISTING)) << taker.name;
        EXPECT_FALSE(WriteWhole("REPORT.JSON", "{}", CREATE_ALWAYS)) << taker.name;
        DeleteFileA("REPORT.JSON.TMP");

        struct stat after {};
        ASSERT_EQ(::lstat(place.c_str(), &after), 0) << taker.name;
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << taker.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << taker.name;
        EXPECT_EQ(fs::exists(elsewhere) ? test::ReadFileText(elsewhere) : "<none>", had) << taker.name;
    }
    // A regular file is replaced.
    fs::remove(place);
    std::ofstream(place) << "an earlier report";
    ASSERT_TRUE(WriteWhole("REPORT.JSON.TMP", "{}", CREATE_ALWAYS));
    EXPECT_TRUE(MoveFileExA("REPORT.JSON.TMP", "REPORT.JSON", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(test::ReadFileText(place), "{}");
}

// The folders of the places are those the person named when the run began: a folder swapped for
// a link during the run moves none of the run's files.
TEST_F(HostFiles, StayInTheFoldersHeldSinceTheStart) {
    fs::create_directories(host_.Path() / "logs");
    fs::create_directories(host_.Path() / "elsewhere");
    ASSERT_EQ(win32::GrantHostPlace("LOGS/RUN.LOG", host_.Path() / "logs" / "run.log", false), "");
    Grant("Quarantine", true);
    ASSERT_TRUE(CreateDirectoryA("QUARANTINE", nullptr));

    fs::rename(host_.Path() / "logs", host_.Path() / "logs-held");
    fs::create_directory_symlink(host_.Path() / "elsewhere", host_.Path() / "logs");
    fs::rename(host_.Path() / "Quarantine", host_.Path() / "Quarantine-moved");
    fs::create_directory_symlink(host_.Path() / "elsewhere", host_.Path() / "Quarantine");

    EXPECT_TRUE(WriteWhole("LOGS/RUN.LOG", "the log", CREATE_ALWAYS));
    EXPECT_EQ(test::ReadFileText(host_.Path() / "logs-held" / "run.log"), "the log");
    EXPECT_FALSE(WriteWhole("QUARANTINE\\00000001.DAT", "kept", CREATE_NEW));
    EXPECT_TRUE(fs::is_empty(host_.Path() / "elsewhere"));
    EXPECT_TRUE(fs::is_empty(host_.Path() / "Quarantine-moved"));
}

// The run reads its switches in upper case; a place is named to the person as they gave it.
TEST_F(HostFiles, AreNamedAsThePersonGaveThem) {
    ASSERT_EQ(win32::GrantHostPlace("KESTROM.LOG", "/Kestrom.log", false), "");
    EXPECT_EQ(win32::HostPathOf("KESTROM.LOG"), "/Kestrom.log");
    fs::create_directories(host_.Path() / "Logs");
    ASSERT_EQ(win32::GrantHostPlace("LOGS/RUN.LOG", host_.Path() / "Logs" / "Run.log", false), "");
    EXPECT_EQ(win32::HostPathOf("LOGS/RUN.LOG"), host_.Path() / "Logs" / "Run.log");
    Grant("Kept", true);
    EXPECT_EQ(win32::HostPathOf("KEPT\\00000001.DAT"), host_.Path() / "Kept" / "00000001.DAT");
}

}  // namespace
