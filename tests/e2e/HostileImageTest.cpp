// Images written by the threat: links, hard links and special files where the program reads or
// writes, judged from the outside (the image and the host's files around it after a whole run).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

#include "e2e/ImageContents.h"
#include "e2e/ImageCopy.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using test::ImageCopy;
using test::ReadFileText;
using test::RunProgram;

constexpr char kHostText[] = "a file of the host that no run may change\n";

// A run that could hang on a special file is ended after a long while, so that the test fails
// instead of waiting for ever.
test::ProgramResult RunGuarded(const std::vector<std::string>& arguments) {
    std::vector<std::string> guarded{"300", MENDRIX_BINARY};
    guarded.insert(guarded.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/timeout", guarded);
}

// A file beside the image, standing for any file of the host.
fs::path HostFile(const ImageCopy& image) {
    fs::path file = image.Path().parent_path() / "host-file";
    if (!fs::exists(file)) std::ofstream(file) << kHostText;
    return file;
}

void ReplaceWithLink(const ImageCopy& image, const fs::path& entry) {
    fs::remove(entry);
    fs::create_symlink(HostFile(image), entry);
}

void ReplaceWithFifo(const ImageCopy&, const fs::path& entry) {
    fs::remove(entry);
    ASSERT_EQ(::mkfifo(entry.c_str(), 0644), 0);
}

void ReplaceWithSocket(const ImageCopy&, const fs::path& entry) {
    fs::remove(entry);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(entry.string().size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", entry.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

struct HostileEntry {
    const char* name;
    const char* entry;  // below the image
    void (*plant)(const ImageCopy& image, const fs::path& entry);
    const char* message;  // what the refusal must say
};

void PrintTo(const HostileEntry& c, std::ostream* out) { *out << c.name; }

class HostileEntryInImage : public testing::TestWithParam<HostileEntry> {};

TEST_P(HostileEntryInImage, IsRefusedNamingItAndNothingIsTouched) {
    const HostileEntry& c = GetParam();
    ImageCopy image("infected-xp");
    fs::path entry = image.Path() / c.entry;
    std::ofstream(image.Path() / "journal.jsonl") << "";
    c.plant(image, entry);
    const test::ImageContents before = test::ContentsOf(image.Path());
    auto result = RunGuarded({"--machine", image.Dir(), "/S"});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find(entry.filename().string()), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_EQ(test::ContentsOf(image.Path()), before);
    EXPECT_FALSE(fs::exists(image.Path() / "C" / "Kestrom.log"));
    EXPECT_EQ(ReadFileText(HostFile(image)), kHostText);
}

constexpr char kSystemHive[] = "C/WINDOWS/system32/config/SYSTEM";
constexpr char kUserHive[] = "C/Documents and Settings/alice/NTUSER.DAT";

INSTANTIATE_TEST_SUITE_P(
    Entries, HostileEntryInImage,
    testing::Values(HostileEntry{"DescriptionLink", "machine.json", ReplaceWithLink, "is a symbolic link"},
                    HostileEntry{"DescriptionFifo", "machine.json", ReplaceWithFifo, "is a FIFO"},
                    HostileEntry{"SystemHiveLink", kSystemHive, ReplaceWithLink, "is a symbolic link"},
                    HostileEntry{"SystemHiveFifo", kSystemHive, ReplaceWithFifo, "is a FIFO"},
                    HostileEntry{"SystemHiveSocket", kSystemHive, ReplaceWithSocket, "is a socket"},
                    HostileEntry{"UserHiveLink", kUserHive, ReplaceWithLink, "is a symbolic link"},
                    HostileEntry{"UserHiveFifo", kUserHive, ReplaceWithFifo, "is a FIFO"},
                    HostileEntry{"JournalLink", "journal.jsonl", ReplaceWithLink, "is a symbolic link"},
                    HostileEntry{"JournalFifo", "journal.jsonl", ReplaceWithFifo, "is a FIFO"},
                    HostileEntry{"JournalHardLink", "journal.jsonl",
                                 [](const ImageCopy& image, const fs::path& entry) {
                                     fs::remove(entry);
                                     fs::create_hard_link(HostFile(image), entry);
                                 },
                                 "has other names (hard links)"}),
    [](const testing::TestParamInfo<HostileEntry>& info) { return info.param.name; });

TEST(HostileImage, ADescriptionNestedTooDeepIsRefused) {
    ImageCopy image("infected-xp");
    std::ofstream(image.Path() / "machine.json", std::ios::trunc)
        << std::string(200000, '[') << std::string(200000, ']');
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S"});
    EXPECT_EQ(result.exitCode, 2) << result.output.substr(0, 2000);
    EXPECT_NE(result.output.find("machine.json: is nested deeper than 64 levels"), std::string::npos)
        << result.output.substr(0, 2000);
}

TEST(HostileImage, ALogHardLinkedToAHostFileLeavesThatFileAsItWas) {
    ImageCopy image("infected-xp");
    fs::path log = image.Path() / "C" / "Kestrom.log";
    fs::create_hard_link(HostFile(image), log);
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(ReadFileText(HostFile(image)), kHostText);
    EXPECT_TRUE(ReadFileText(log).starts_with("Mendrix Tolvane Removal Tool 1.0.3\r\n"));
}

// The lock belongs to the image: held through another path to it and with another temporary
// folder, it still keeps a second run out.
TEST(HostileImage, TheSameImageReachedByAnotherPathRunsOnce) {
    ImageCopy image("clean-xp");
    fs::path alias = image.Path().parent_path() / "alias";
    fs::create_directory_symlink(image.Path(), alias);
    int held = ::open(alias.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    auto result = RunProgram("/usr/bin/env", {"TMPDIR=" + image.Path().parent_path().string(), MENDRIX_BINARY, "--machine",
                                     image.Dir(), "/S"});
    ::close(held);
    std::string journal = ReadFileText(image.Path() / "journal.jsonl");
    EXPECT_NE(journal.find("Only one Mendrix running at a time"), std::string::npos) << journal << result.output;
    EXPECT_FALSE(fs::exists(image.Path() / "C" / "Kestrom.log"));
}

struct HeldFile {
    const char* name;
    const char* logSwitch;
    const char* file;  // below the image
};

void PrintTo(const HeldFile& c, std::ostream* out) { *out << c.name; }

class LogOnAHiveInUse : public testing::TestWithParam<HeldFile> {};

// The system holds its loaded hives open and shares them with no one: no log can be made there,
// and the run goes on without one.
TEST_P(LogOnAHiveInUse, IsNotCreatedAndTheHiveStaysAHive) {
    const HeldFile& c = GetParam();
    ImageCopy image("infected-xp");
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S", c.logSwitch});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_EQ(result.output.find("the log was written"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("could not be created (Windows error 32); the run went on without it. Give /LOG= "),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(ReadFileText(image.Path() / c.file).starts_with("regf"));
}

INSTANTIATE_TEST_SUITE_P(
    Hives, LogOnAHiveInUse,
    testing::Values(HeldFile{"System", "/LOG=C:\\WINDOWS\\system32\\config\\SYSTEM", kSystemHive},
                    HeldFile{"Software", "/LOG=%SystemRoot%\\system32\\config\\software",
                             "C/WINDOWS/system32/config/SOFTWARE"},
                    HeldFile{"LoggedOnUser", "/LOG=\"C:\\Documents and Settings\\alice\\NTUSER.DAT\"", kUserHive}),
    [](const testing::TestParamInfo<HeldFile>& info) { return info.param.name; });

TEST(HostileImage, AFileTheWalkCannotReadIsLogged) {
    ImageCopy image("clean-xp");
    ASSERT_EQ(::mkfifo((image.Path() / "C" / "pipe").c_str(), 0644), 0);
    auto result = RunGuarded({"--machine", image.Dir(), "/S"});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    std::string log = ReadFileText(image.Path() / "C" / "Kestrom.log");
    EXPECT_NE(log.find("\r\nC:\\pipe: (WARNING: not scanned, cannot be read)\r\n"), std::string::npos) << log;
}

TEST(HostileImage, ALogThatCouldNotBeWrittenWholeIsReportedSo) {
    ImageCopy image("infected-xp");
    // Files may grow to 1 KiB only; the signal that would end the program is ignored, so the
    // writes beyond fail instead.
    auto result = RunProgram("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", MENDRIX_BINARY,
                                         "--machine", image.Dir(), "/S"});
    EXPECT_EQ(result.output.find("the log was written"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Kestrom.log could not be written whole"), std::string::npos) << result.output;
    EXPECT_NE(result.exitCode, 0);
}

}  // namespace
