// Cleaning the system's hosts file in the run's found test, and the one log line it leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/RemovalState.h"
#include "files/FileScanMachine.h"
#include "hardening/HostsFile.h"

namespace {

namespace fs = std::filesystem;

constexpr char kHostsPath[] = "C:\\WINDOWS\\system32\\drivers\\etc\\hosts";
constexpr char kInfected[] = "127.0.0.1       localhost\r\n127.0.0.1 www.vorpel.example # away\r\n10.0.0.5 backup\r\n";
constexpr char kCleaned[] = "127.0.0.1       localhost\r\n10.0.0.5 backup\r\n";

struct HostsCase {
    const char* name;
    std::string files;           // files.txt lines besides the temporary folder
    nlohmann::json description;  // merged into the machine's description
    std::string logLine;         // the step's one line; empty when it writes none
    std::string hostsAfter;      // the hosts file after the step; empty when it must stay as it was
};

void PrintTo(const HostsCase& c, std::ostream* out) { *out << c.name; }

std::string HostsEntry(const std::string& text, const std::string& options = "") {
    std::string escaped;
    for (char c : text) escaped += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return std::string("file ") + kHostsPath + " text=\"" + escaped + "\" " + options + "\n";
}

// A process that holds the hosts file open for reading and lets others only read it.
const nlohmann::json kHolder = {
    {"processes",
     {{{"pid", 90}, {"image", "C:\\WINDOWS\\guard.exe"}, {"openFiles", {{{"path", kHostsPath}, {"share", "read"}}}}}}}};

// A process that holds the hosts file open and lets nobody else read it.
const nlohmann::json kLocker = {
    {"processes",
     {{{"pid", 91},
       {"image", "C:\\WINDOWS\\lock.exe"},
       {"openFiles", {{{"path", kHostsPath}, {"access", "write"}, {"share", ""}}}}}}}};

// Lines longer than a piece: the first piece of a line decides for all of it, so a kept line's
// later piece that looks like a worm line stays, and a worm line's later pieces go with it.
const std::string kLongKept = "#" + std::string(1022, 'x') + "127.0.0.1 www.vorpel.example\r\n";
const std::string kLongWorm = "127.0.0.1 www.vorpel.example" + std::string(995, ' ') + "10.0.0.7 mail\r\n";

const std::string kLongWindowsDirectory = "C:\\" + std::string(120, 'w') + "\\" + std::string(120, 'x');

struct Stamp {
    std::string text;
    ino_t inode = 0;
    timespec modified{};
};

Stamp StampOf(const fs::path& file) {
    Stamp stamp;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return stamp;
    stamp.text = test::ReadFileText(file);
    stamp.inode = info.st_ino;
    stamp.modified = info.st_mtim;
    return stamp;
}

class HostsStep : public testing::TestWithParam<HostsCase> {};

TEST_P(HostsStep, CleansTheFileAndLogsTheOutcome) {
    const HostsCase& c = GetParam();
    test::TestMachine machine;
    machine.AddFiles("dir C:\\WINDOWS\\TEMP\n" + c.files);
    machine.Description().merge_patch(c.description);
    test::StartFileScan(machine);
    const fs::path hosts = machine.HostPath(kHostsPath);
    // An old time stamp, so that a rewrite in the same instant would still show.
    if (fs::exists(hosts)) fs::last_write_time(hosts, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    const Stamp before = StampOf(hosts);

    CleanSystemHostsFile();

    std::vector<std::string> expectedLines;
    if (!c.logLine.empty()) expectedLines.push_back(c.logLine);
    EXPECT_EQ(test::ScanLogLines(machine), expectedLines);
    const Stamp after = StampOf(hosts);
    if (c.hostsAfter.empty()) {
        EXPECT_EQ(after.text, before.text);
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
        EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
        EXPECT_EQ(RemovalCounters.RepairedFiles, 0);
    } else {
        EXPECT_EQ(after.text, c.hostsAfter);
        EXPECT_EQ(RemovalCounters.RepairedFiles, 1);
    }
    EXPECT_EQ(RemovalCounters.UnrepairedFiles, c.logLine.find(": (unrepairable") != std::string::npos ? 1 : 0);
    for (const char* folder : {"C:\\WINDOWS\\TEMP", "C:\\WINDOWS\\system32\\drivers\\etc"}) {
        const fs::path place = machine.HostPath(folder);
        if (!fs::exists(place)) continue;
        for (const auto& entry : fs::directory_iterator(place))
            EXPECT_EQ(entry.path().filename(), "hosts") << "a temporary copy was left behind";
    }
}

const std::string kRepaired = std::string(kHostsPath) + ": (repaired)";
const std::string kNotReplaced =
    std::string(kHostsPath) + ": (unrepairable: it could not be replaced by its cleaned copy (error 5: access is denied))";
const std::string kNotReplacedWhileHeld = std::string(kHostsPath) +
                                          ": (unrepairable: it could not be replaced by its cleaned copy (error 32: "
                                          "another program has it open))";
const std::string kNotScannedWhileLocked =
    std::string(kHostsPath) + ": (WARNING: Failed to scan, it could not be opened (error 32: another program has it open))";
const std::string kNotScannedWhenMissing =
    std::string(kHostsPath) + ": (WARNING: Failed to scan, it could not be opened (error 3: the folder is not there))";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, HostsStep,
    testing::Values(
        HostsCase{"WormLinesAreRemoved", HostsEntry(kInfected), nlohmann::json::object(), kRepaired, kCleaned},
        HostsCase{"LongLinesFollowTheirFirstPiece", HostsEntry(kLongKept + kLongWorm + "10.0.0.5 backup"),
                  nlohmann::json::object(), kRepaired, kLongKept + "10.0.0.5 backup"},
        HostsCase{"NoWormLineLeavesTheFileUntouched",
                  HostsEntry("127.0.0.1 localhost\r\n#127.0.0.1 www.vorpel.example\r\n0.0.0.0 www.vorpel.example"),
                  nlohmann::json::object(), "", ""},
        HostsCase{"ReadOnlyFileIsUnrepairable", HostsEntry(kInfected, "attributes=RA"), nlohmann::json::object(),
                  kNotReplaced, ""},
        HostsCase{"FileHeldByAProcessIsUnrepairable", HostsEntry(kInfected), kHolder, kNotReplacedWhileHeld, ""},
        HostsCase{"FileLockedAgainstReadingIsNotScanned", HostsEntry(kInfected), kLocker, kNotScannedWhileLocked, ""},
        HostsCase{"MissingFileIsNotScanned", "dir C:\\WINDOWS\\system32\n", nlohmann::json::object(),
                  kNotScannedWhenMissing, ""},
        // The copy is made beside the hosts file, whatever the temporary folder is.
        HostsCase{"NoTemporaryFolderStillCleans", HostsEntry(kInfected),
                  {{"environment", {{"TEMP", "C:\\gone"}, {"TMP", "C:\\gone"}}}}, kRepaired, kCleaned},
        HostsCase{"TooLongASystemDirectoryNamesNoPath", "", {{"windowsDirectory", kLongWindowsDirectory}},
                  ": (WARNING: Failed to scan)", ""}),
    [](const testing::TestParamInfo<HostsCase>& info) { return info.param.name; });

// Zero bytes inside a line belong to it: they neither cut the line short nor hide its line end,
// so the next line is judged on its own.
struct ZeroByteCase {
    const char* name;
    std::string hosts;
    std::string hostsAfter;
};

void PrintTo(const ZeroByteCase& c, std::ostream* out) { *out << c.name; }

class HostsLineWithZeroByte : public testing::TestWithParam<ZeroByteCase> {};

TEST_P(HostsLineWithZeroByte, IsCopiedWholeAndEndsAtItsLineFeed) {
    const ZeroByteCase& c = GetParam();
    test::TestMachine machine;
    machine.AddFiles("dir C:\\WINDOWS\\TEMP\ndir C:\\WINDOWS\\system32\\drivers\\etc\n");
    test::StartFileScan(machine);
    std::ofstream(machine.HostPath(kHostsPath), std::ios::binary) << c.hosts;

    CleanSystemHostsFile();

    EXPECT_EQ(test::ScanLogLines(machine), std::vector<std::string>{kRepaired});
    EXPECT_EQ(test::ReadFileText(machine.HostPath(kHostsPath)), c.hostsAfter);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Lines, HostsLineWithZeroByte,
    testing::Values(
        ZeroByteCase{"KeptLineDoesNotSwallowTheNext",
                     "127.0.0.1 localhost\0 tail\r\n127.0.0.1 www.vorpel.example\r\n10.0.0.5 backup\r\n"s,
                     "127.0.0.1 localhost\0 tail\r\n10.0.0.5 backup\r\n"s},
        ZeroByteCase{"DroppedLineTakesOnlyItself", "127.0.0.1 www.vorpel.example\0\r\n10.0.0.5 backup\r\n"s,
                     "10.0.0.5 backup\r\n"s},
        ZeroByteCase{"LastLineWithoutLineEnd", "127.0.0.1 www.vorpel.example\r\n10.0.0.5\0 backup"s,
                     "10.0.0.5\0 backup"s}),
    [](const testing::TestParamInfo<ZeroByteCase>& info) { return info.param.name; });

}  // namespace
