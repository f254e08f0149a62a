// The infected sample's C: and D: on an NTFS volume made with mkntfs and mounted with ntfs-3g, as a
// rescue system mounts a Windows drive, with the attributes, access lists and creation times that
// Windows gives its files; cleaned by mendrix run from a folder of the host, and judged from
// outside through what the NTFS driver shows: every file's bytes, attribute word, security
// descriptor and creation time, and its data streams. The volume is made once for the suite.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/SampleHives.h"
#include "files/Sha256.h"
#include "hive/Hive.h"
#include "support/RunProgram.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::RunProgram;
using test::TempFolder;

constexpr std::uintmax_t kVolumeBytes = 48 * 1024 * 1024;
constexpr std::uint64_t kCreated = 0x01C4A6B5C0000000;  // August 2004

std::optional<std::string> Tool(const std::string& name) {
    for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"})
        if (::access((fs::path(folder) / name).c_str(), X_OK) == 0) return (fs::path(folder) / name).string();
    return std::nullopt;
}

std::optional<std::string> Attribute(const fs::path& path, const char* name) {
    char value[4096];
    const ssize_t length = ::lgetxattr(path.c_str(), name, value, sizeof value);
    if (length < 0) return std::nullopt;
    return std::string(value, static_cast<size_t>(length));
}

void SetAttribute(const fs::path& path, const char* name, const std::string& value) {
    if (::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) != 0)
        throw std::runtime_error(path.string() + ": cannot set " + name);
}

std::string AttributeWord(std::uint32_t word) {
    return {static_cast<char>(word >> 24), static_cast<char>(word >> 16), static_cast<char>(word >> 8),
            static_cast<char>(word)};
}

std::string LittleEndian(std::uint64_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>(value >> (8 * i));
    return text;
}

// A SID in its binary form, from "S-1-5-21-...".
std::string Sid(const std::string& text) {
    std::vector<std::uint32_t> parts;
    for (size_t at = 2; at <= text.size();) {
        size_t end = text.find('-', at);
        if (end == std::string::npos) end = text.size();
        parts.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(at, end - at))));
        at = end + 1;
    }
    std::string sid{static_cast<char>(parts[0]), static_cast<char>(parts.size() - 2), 0, 0, 0, 0, 0,
                    static_cast<char>(parts[1])};
    for (size_t i = 2; i < parts.size(); ++i) sid += LittleEndian(parts[i], 4);
    return sid;
}

// A self-relative security descriptor: an owner, the group SYSTEM and a list that allows each SID
// its rights.
std::string Descriptor(const std::string& owner, const std::vector<std::pair<std::string, std::uint32_t>>& allowed) {
    std::string aces;
    for (const auto& [sid, rights] : allowed) {
        const std::string binary = Sid(sid);
        aces += std::string{0, 0} + LittleEndian(8 + binary.size(), 2) + LittleEndian(rights, 4) + binary;
    }
    const std::string acl = std::string{2, 0} + LittleEndian(8 + aces.size(), 2) + LittleEndian(allowed.size(), 2) +
                            std::string(2, '\0') + aces;
    const std::string ownerSid = Sid(owner);
    const std::string groupSid = Sid("S-1-5-18");
    const size_t header = 20;
    return std::string{1, 0} + LittleEndian(0x8004, 2) + LittleEndian(header, 4) +
           LittleEndian(header + ownerSid.size(), 4) + LittleEndian(0, 4) +
           LittleEndian(header + ownerSid.size() + groupSid.size(), 4) + ownerSid + groupSid + acl;
}

const std::string kAlice = "S-1-5-21-1004336348-1177238915-682003330-1003";
const std::string kSystemFiles = Descriptor("S-1-5-32-544", {{"S-1-5-18", 0x1F01FF}, {"S-1-5-32-544", 0x1F01FF}});
const std::string kReadByUsers =
    Descriptor("S-1-5-32-544", {{"S-1-5-18", 0x1F01FF}, {"S-1-5-32-544", 0x1F01FF}, {"S-1-5-32-545", 0x1200A9}});
const std::string kAlicesOwn = Descriptor(kAlice, {{kAlice, 0x1F01FF}, {"S-1-5-18", 0x1F01FF}});

// What the driver shows of one entry.
struct Seen {
    std::string kind;  // "file", "folder", "link"
    std::string sha256;
    std::optional<std::string> attributes, descriptor, created;
    std::vector<std::string> streams;  // named data streams, as ntfs-3g lists them ("user.NAME")

    bool operator==(const Seen&) const = default;
};

std::map<std::string, Seen> Look(const fs::path& root) {
    std::map<std::string, Seen> seen;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() == "System Volume Information") continue;
        Seen one;
        one.kind = entry.is_symlink() ? "link" : entry.is_directory() ? "folder" : "file";
        if (one.kind == "file") {
            const std::string bytes = ReadFileText(entry.path());
            Sha256 hash;
            hash.Update(bytes.data(), bytes.size());
            one.sha256 = hash.FinishHex();
        }
        one.attributes = Attribute(entry.path(), "system.ntfs_attrib_be");
        one.descriptor = Attribute(entry.path(), "system.ntfs_acl");
        one.created = Attribute(entry.path(), "system.ntfs_crtime");
        char names[4096];
        const ssize_t length = ::llistxattr(entry.path().c_str(), names, sizeof names);
        for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1)
            one.streams.emplace_back(names + at);
        seen[fs::relative(entry.path(), root).string()] = one;
    }
    return seen;
}

// The threat's files in the sample (files.txt), and a twin of a fixed-place file that only a
// case-sensitive drive can hold.
const std::set<std::string> kThreatFiles = {
    "C/WINDOWS/system32/qwe.bat", "C/WINDOWS/system32/qwe1.bat", "C/WINDOWS/system32/qwe2.bat",
    "C/WINDOWS/system32/qwe3.bat", "C/WINDOWS/system32/qwe4.bat", "C/WINDOWS/system32/ft54.scr",
    "C/WINDOWS/system32/ftp4.scr", "C/WINDOWS/system32/ftp3.scr", "C/WINDOWS/win32fxlpconf.ini",
    "C/WINDOWS/system32/wuauclt32.exe", "C/WINDOWS/TEMP/setup_0417.exe",
    "C/Documents and Settings/alice/Local Settings/Temporary Internet Files/kb8812.exe",
    "C/WINDOWS/system32/ms_anti_spyware.exe", "C/WINDOWS/system32/msupd32.exe", "C/WINDOWS/system32/lmnla.dll",
    "D/Downloads/free_screensaver.scr", "D/Backup/old/patch.exe",
    "C/RECYCLER/S-1-5-21-1004336348-1177238915-682003330-1003/Dc4.exe", "D/Shared/Tools/netfix.exe",
    "C/WINDOWS/system32/QWE2.BAT"};
// The files the run replaces whole: the hives it changes, the hosts file, the library it repairs.
const std::set<std::string> kReplacedFiles = {
    "C/WINDOWS/system32/config/SYSTEM", "C/WINDOWS/system32/config/SOFTWARE", "C/WINDOWS/system32/config/DEFAULT",
    "C/Documents and Settings/alice/NTUSER.DAT", "C/Documents and Settings/bob/NTUSER.DAT",
    "C/WINDOWS/system32/drivers/etc/hosts", "C/WINDOWS/system32/sfc_os.dll"};

// The Windows file metadata of the volume, as Windows gives it: the sample's DOS attributes, and
// access lists and creation times on the system's and the user's files.
void GiveWindowsMetadata(const fs::path& volume, const fs::path& sample) {
    for (const auto& entry : fs::recursive_directory_iterator(sample)) {
        const fs::path relative = fs::relative(entry.path(), sample);
        if (relative == "machine.json") continue;
        std::optional<std::string> dos = Attribute(entry.path(), "user.DOSATTRIB");
        if (dos) SetAttribute(volume / relative, "system.ntfs_attrib_be", AttributeWord(std::stoul(*dos, nullptr, 16)));
    }
    const std::pair<const char*, std::uint32_t> words[] = {
        {"C/WINDOWS/system32/config/SYSTEM", 0x20}, {"C/Documents and Settings/alice/NTUSER.DAT", 0x22},
        {"C/Documents and Settings/bob/NTUSER.DAT", 0x22}, {"C/WINDOWS/system32/drivers/etc/hosts", 0x2022},
        {"C/WINDOWS/system32/sfc_os.dll", 0x20}};
    for (const auto& [file, word] : words) SetAttribute(volume / file, "system.ntfs_attrib_be", AttributeWord(word));
    for (const std::string& file : kReplacedFiles) {
        const bool alices = file.find("alice") != std::string::npos;
        SetAttribute(volume / file, "system.ntfs_acl",
                     alices ? kAlicesOwn : file.find("config") != std::string::npos ? kSystemFiles : kReadByUsers);
        SetAttribute(volume / file, "system.ntfs_crtime", LittleEndian(kCreated, 8));
    }
    for (const char* threat : {"C/WINDOWS/system32/ftp4.scr", "D/Backup/old/patch.exe"})
        SetAttribute(volume / threat, "system.ntfs_crtime", LittleEndian(kCreated, 8));
    for (const char* innocent : {"C/boot.ini", "C/WINDOWS/system32/lmnlb.dll", "D/Downloads/installer.exe",
                                 "C/Documents and Settings/alice/My Documents/letter.doc"}) {
        SetAttribute(volume / innocent, "system.ntfs_acl", innocent[0] == 'D' ? kReadByUsers : kAlicesOwn);
        SetAttribute(volume / innocent, "system.ntfs_crtime", LittleEndian(kCreated, 8));
    }
}

// A junction as Windows Vista and later leave dozens of them: a folder whose reparse point leads
// to another folder of the drive.
void MakeJunction(const fs::path& folder, const std::string& target) {
    fs::create_directory(folder);
    std::string substitute, printed;
    for (char c : "\\??\\" + target) substitute += std::string{c, 0};
    for (char c : target) printed += std::string{c, 0};
    const std::string names = substitute + std::string(2, '\0') + printed + std::string(2, '\0');
    const std::string body = LittleEndian(0, 2) + LittleEndian(substitute.size(), 2) +
                             LittleEndian(substitute.size() + 2, 2) + LittleEndian(printed.size(), 2) + names;
    SetAttribute(folder, "system.ntfs_reparse_data", LittleEndian(0xA0000003, 4) + LittleEndian(body.size(), 2) +
                                                         std::string(2, '\0') + body);
}

// The process of the ntfs-3g that serves `volume`, or 0.
pid_t DriverOf(const fs::path& volume) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string arguments = ReadFileText(entry.path() / "cmdline");
        std::replace(arguments.begin(), arguments.end(), '\0', ' ');
        if (arguments.find("ntfs-3g") != std::string::npos && arguments.find(volume.string()) != std::string::npos)
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// The volume mounted while the object lives.
class Mounted {
public:
    Mounted(const fs::path& volume, const fs::path& point, bool readOnly) : point_(point) {
        fs::create_directories(point);
        std::vector<std::string> arguments{volume.string(), point.string()};
        if (readOnly) arguments.insert(arguments.begin(), {"-o", "ro"});
        result_ = RunProgram(*Tool("ntfs-3g"), arguments);
    }
    ~Mounted() {
        if (Ok()) RunProgram(*Tool("umount"), {point_.string()});
    }
    bool Ok() const { return result_.exitCode == 0; }
    const std::string& Output() const { return result_.output; }

private:
    fs::path point_;
    test::ProgramResult result_;
};

class NtfsDrive : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::exists("/dev/fuse")) {
            Skip() = "/dev/fuse is missing: this system cannot mount an NTFS volume with ntfs-3g";
            return;
        }
        if (!Tool("mkntfs") || !Tool("ntfs-3g") || !Tool("umount")) {
            Skip() = "mkntfs and ntfs-3g are missing: install them with tools/install-deps.sh";
            return;
        }
        Work() = std::make_unique<TempFolder>();
        const fs::path volume = Volume();
        std::ofstream(volume).close();
        fs::resize_file(volume, kVolumeBytes);
        auto made = RunProgram(*Tool("mkntfs"), {"-F", "-Q", "-q", "-L", "WINXP", volume.string()});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        {
            Mounted mounted(volume, Point(), false);
            if (!mounted.Ok()) {
                Skip() = "ntfs-3g cannot mount a volume on this system: " + mounted.Output();
                return;
            }
            const fs::path sample = fs::path(SAMPLE_IMAGES) / "infected-xp";
            for (const char* drive : {"C", "D"}) fs::copy(sample / drive, Point() / drive, fs::copy_options::recursive);
            GiveWindowsMetadata(Point(), sample);
            std::ofstream(Point() / "C/WINDOWS/system32/QWE2.BAT") << "@echo off\r\nrem a twin of qwe2.bat\r\n";
            MakeJunction(Point() / "C/Documents and Settings/alice/SendTo", "C:\\Documents and Settings\\bob");
            fs::create_symlink("../WINDOWS/notepad.exe", Point() / "C/RECYCLER/notepad.lnk");
        }
        // Mounted anew: the kernel took the junction for the folder it was made from.
        Mounted mounted(volume, Point(), true);
        ASSERT_TRUE(mounted.Ok()) << mounted.Output();
        Before() = Look(Point());
    }
    static void TearDownTestSuite() { Work().reset(); }

    void SetUp() override {
        if (!Skip().empty()) GTEST_SKIP() << Skip();
    }

    static std::string& Skip() {
        static std::string reason;
        return reason;
    }
    static std::unique_ptr<TempFolder>& Work() {
        static std::unique_ptr<TempFolder> work;
        return work;
    }
    static std::map<std::string, Seen>& Before() {
        static std::map<std::string, Seen> before;
        return before;
    }
    static fs::path Volume() { return Work()->Path() / "volume.img"; }
    static fs::path Point() { return Work()->Path() / "mnt"; }

    // mendrix on the mounted volume, run from `host`.
    static test::ProgramResult Mendrix(const TempFolder& host, std::vector<std::string> switches) {
        std::vector<std::string> arguments{"--machine", (Point() / "C").string(), "--drive",
                                           "D=" + (Point() / "D").string()};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        return test::RunProgramIn(host.Path().string(), MENDRIX_BINARY, arguments);
    }
};

// Windows left hibernated, or shut down with fast start-up, is mounted read-only: a detect run
// does all of its work with its files on the host; a removal run changes nothing and says why.
TEST_F(NtfsDrive, MountedReadOnlyItIsSearchedButNotChanged) {
    Mounted mounted(Volume(), Point(), true);
    ASSERT_TRUE(mounted.Ok()) << mounted.Output();
    TempFolder host;
    auto detect = Mendrix(host, {"/S", "/DETECT", "/REPORT=detect.json"});
    EXPECT_EQ(detect.exitCode, 1) << detect.output;
    const std::vector<std::string> log = test::LogLines(ReadFileText(host.Path() / "Kestrom.log"));
    for (const char* line : {"C:\\WINDOWS\\system32\\msupd32.exe: (found)", "D:\\Shared\\Tools\\netfix.exe: (found)",
                             "C:\\WINDOWS\\system32\\sfc_os.dll: (found)", "Tolvane has been found on your computer."})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    EXPECT_TRUE(fs::is_regular_file(host.Path() / "detect.json"));

    auto removal = Mendrix(host, {"/S", "/LOG=removal.log"});
    EXPECT_EQ(removal.exitCode, 2);
    for (const char* words : {"drive C: (", "mounted read-only", "hibernated", "fast", "shut down cleanly", "/DETECT works"})
        EXPECT_NE(removal.output.find(words), std::string::npos) << words << "\n" << removal.output;
    EXPECT_FALSE(fs::exists(host.Path() / "removal.log"));
    EXPECT_EQ(Look(Point()), Before());
}

TEST_F(NtfsDrive, CleanedOfflineItKeepsWhatWindowsKeepsOfItsFiles) {
    const fs::path volume = Work()->Path() / "cleaned.img";
    fs::copy_file(Volume(), volume);
    Mounted mounted(volume, Point(), false);
    ASSERT_TRUE(mounted.Ok()) << mounted.Output();
    TempFolder host;
    auto result = Mendrix(host, {"/S", "/QUARANTINE", "/REPORT=report.json"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::map<std::string, Seen> after = Look(Point());
    const std::map<std::string, Seen>& before = Before();

    for (const auto& [path, seen] : before) {
        auto now = after.find(path);
        if (kThreatFiles.count(path)) {
            EXPECT_EQ(now, after.end()) << path << " was not deleted";
            continue;
        }
        ASSERT_NE(now, after.end()) << path << " is gone";
        if (kReplacedFiles.count(path)) {
            EXPECT_NE(now->second.sha256, seen.sha256) << path << " was not replaced";
            Seen kept = now->second;
            kept.sha256 = seen.sha256;
            EXPECT_EQ(kept, seen) << path << " lost its attributes, descriptor, creation time or streams";
        } else {
            EXPECT_EQ(now->second, seen) << path;
        }
    }
    for (const auto& [path, seen] : after) {
        EXPECT_TRUE(before.count(path)) << path << " is new on the drive";
        EXPECT_TRUE(seen.streams.empty()) << path << " has a stream " << seen.streams.front();
    }
    for (const std::string& hive : {"C/WINDOWS/system32/config/SYSTEM", "C/WINDOWS/system32/config/SOFTWARE",
                                    "C/WINDOWS/system32/config/DEFAULT", "C/Documents and Settings/bob/NTUSER.DAT"})
        EXPECT_NO_THROW(win32::hive::Hive::Open(Point() / hive, win32::hive::OpenMode::ReadOnly)) << hive;
    EXPECT_FALSE(test::HiveHolds({Point() / "C/WINDOWS/system32/config/SOFTWARE",
                                  "Microsoft\\Windows\\CurrentVersion\\Run", "ms_anti_spywarebxp"}));

    const std::string log = ReadFileText(host.Path() / "Kestrom.log");
    for (const char* line : {"C:\\Documents and Settings\\alice\\SendTo: (junction, not followed)",
                             "C:\\RECYCLER\\notepad.lnk: (symbolic link, not followed)",
                             "C:\\WINDOWS\\system32\\sfc_os.dll.vir: (deleted)"})
        EXPECT_NE(log.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    auto checked = RunProgram(REPORT_CHECKER, {REPORT_SCHEMA, (host.Path() / "report.json").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;

    // The quarantine kept the files' real attributes and creation times, and puts them back with
    // them. It kept both
    // twins under the one name Windows knows; the second does not come back beside the first.
    auto restore = Mendrix(host, {"/S", "/RESTORE=ALL", "/LOG=restore.log"});
    const std::string restoreLog = ReadFileText(host.Path() / "restore.log");
    EXPECT_EQ(restore.exitCode, 2) << restore.output << restoreLog;
    const std::string refused = "C:\\WINDOWS\\system32\\qwe2.bat: (WARNING: not restored, a file of that name exists";
    EXPECT_NE(restoreLog.find(refused), std::string::npos) << restoreLog;
    EXPECT_EQ(restoreLog.find("WARNING"), restoreLog.rfind("WARNING")) << restoreLog;
    for (const auto& [file, word] : {std::pair<std::string, std::uint32_t>{"C/WINDOWS/system32/ftp4.scr", 0x23},
                                     {"D/Backup/old/patch.exe", 0x27}, {"C/WINDOWS/system32/qwe1.bat", 0x20}})
        EXPECT_EQ(Attribute(Point() / file, "system.ntfs_attrib_be"), AttributeWord(word)) << file;
    for (const char* file : {"C/WINDOWS/system32/ftp4.scr", "D/Backup/old/patch.exe"})
        EXPECT_EQ(Attribute(Point() / file, "system.ntfs_crtime"), LittleEndian(kCreated, 8)) << file;
}

// The NTFS driver dies while the program waits for its licence to be accepted, after it opened
// the drive: every folder of the drive is unreadable from then on. The run must not take the
// silence for a clean drive.
TEST_F(NtfsDrive, WhenTheDriverDiesTheRunNeverSaysNotFound) {
    const fs::path volume = Work()->Path() / "dying.img";
    fs::copy_file(Volume(), volume);
    Mounted mounted(volume, Point(), true);
    ASSERT_TRUE(mounted.Ok()) << mounted.Output();
    TempFolder host;
    const fs::path log = host.Path() / "detect.log";
    const fs::path report = host.Path() / "detect.json";
    test::ProgramResult result;
    {
        test::BackgroundProgram run(MENDRIX_BINARY, {"--machine", (Point() / "C").string(), "--drive",
                                                     "D=" + (Point() / "D").string(), "/START", "/DETECT",
                                                     "/LOG=" + log.string(), "/REPORT=" + report.string()});
        ASSERT_TRUE(run.WaitForOutput("I Accept"));
        const pid_t driver = DriverOf(volume);
        ASSERT_NE(driver, 0);
        ASSERT_EQ(::kill(driver, SIGKILL), 0);
        result = run.Finish("a\n");
    }
    RunProgram(*Tool("umount"), {Point().string()});

    EXPECT_EQ(result.exitCode, 2) << result.output;
    const std::string text = ReadFileText(log);
    EXPECT_NE(text.find("\r\nC:: (WARNING: not scanned, cannot be read)\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("has not been found on your computer"), std::string::npos) << text;
    EXPECT_NE(text.find("folder(s) or file(s) could not be read and were not scanned"), std::string::npos) << text;
    EXPECT_NE(result.output.find("could not be read and were not scanned, so the threat may still be there: C:"),
              std::string::npos)
        << result.output;
    const auto checked = RunProgram(REPORT_CHECKER, {REPORT_SCHEMA, report.string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    const nlohmann::json document = nlohmann::json::parse(ReadFileText(report), nullptr, false);
    EXPECT_EQ(document["outcome"], "incomplete") << document.dump(2);
}

}  // namespace
