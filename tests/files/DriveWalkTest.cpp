// The drive walk as a run performs it: which drives and folders it reads, what it does with paths
// too long for the system, trees thousands of levels deep, and Cancel in the middle of one.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/RemovalDlg.h"
#include "files/FileScanMachine.h"
#include "tools/mkmachine/Generators.h"

namespace {

namespace fs = std::filesystem;

Bytes ThreatBytes(int signature) {
    return ThreatFileBytes(*TolvaneDefinition().FileSignatures, signature, 0, SignatureChange::None, "walk");
}

bool Present(const test::TestMachine& machine, const std::string& hostRelative) {
    return fs::exists(fs::symlink_status(machine.Image() / hostRelative));
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct DriveCase {
    const char* commandLine;
    std::vector<std::string> deleted;
};

class DriveSelection : public testing::TestWithParam<DriveCase> {};

TEST_P(DriveSelection, TakesFixedDrivesAndMappedOnesOnlyWhenAsked) {
    test::TestMachine machine;
    machine.Description()["drives"] = {{{"letter", "A"}, {"type", "removable"}, {"folder", "A"}},
                                       {{"letter", "C"}, {"type", "fixed"}, {"folder", "C"}},
                                       {{"letter", "D"}, {"type", "cdrom"}, {"folder", "D"}},
                                       {{"letter", "E"}, {"type", "fixed"}, {"folder", "E"}},
                                       {{"letter", "M"}, {"type", "remote"}, {"folder", "M"}}};
    machine.AddFiles(
        "threat A:\\a.exe signature=1\nthreat C:\\c.exe signature=1\nthreat D:\\d.exe signature=1\n"
        "threat E:\\e.exe signature=1\nthreat M:\\m.exe signature=1\n");
    test::RunProgramOn(machine, GetParam().commandLine);
    for (const char* drive : {"A", "C", "D", "E", "M"}) {
        bool deleted = std::find(GetParam().deleted.begin(), GetParam().deleted.end(), drive) != GetParam().deleted.end();
        std::string file = std::string(drive) + "/" + static_cast<char>(std::tolower(drive[0])) + ".exe";
        EXPECT_EQ(Present(machine, file), !deleted) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, DriveSelection,
                         testing::Values(DriveCase{"/S", {"C", "E"}}, DriveCase{"/S /MAPPED", {"C", "E", "M"}}));

struct ExclusionCase {
    const char* commandLine;
    std::vector<std::string> kept;    // of root.exe, DATA, DATABASE, Other
    std::vector<std::string> logged;  // lines of the log, among others
    bool noDriveRead = false;         // the exclusions left out the only drive
};

const char kNoDriveRead[] =
    "\r\nNo drive was scanned: /EXCLUDE= left out every drive, so only the places where Tolvane is known to put its "
    "files are checked.\r\n";

class Exclusions : public testing::TestWithParam<ExclusionCase> {};

TEST_P(Exclusions, SkipEveryFolderWhosePathStartsWithAnExcludedOne) {
    test::TestMachine machine;
    machine.AddFiles(
        "threat C:\\root.exe signature=2\nthreat C:\\DATA\\x.exe signature=2\n"
        "threat C:\\DATABASE\\y.exe signature=2\nthreat C:\\Other\\z.exe signature=2\n");
    test::RunProgramOn(machine, GetParam().commandLine);
    const std::pair<const char*, const char*> files[] = {
        {"root.exe", "C/root.exe"}, {"DATA", "C/DATA/x.exe"}, {"DATABASE", "C/DATABASE/y.exe"}, {"Other", "C/Other/z.exe"}};
    for (const auto& [name, file] : files) {
        bool kept = std::find(GetParam().kept.begin(), GetParam().kept.end(), name) != GetParam().kept.end();
        EXPECT_EQ(Present(machine, file), kept) << GetParam().commandLine << ": " << file;
    }
    const std::string log = test::RunLog(machine);
    for (const std::string& line : GetParam().logged)
        EXPECT_NE(log.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find(kNoDriveRead) != std::string::npos, GetParam().noDriveRead) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Exclusions,
    testing::Values(ExclusionCase{"/S /EXCLUDE=C:",
                                  {"root.exe", "DATA", "DATABASE", "Other"},
                                  {"C:: (not scanned, excluded by /EXCLUDE=C:)"},
                                  true},
                    // C:\ is longer than the drive's own path C:, so only its folders are skipped.
                    ExclusionCase{"/S /EXCLUDE=C:\\",
                                  {"DATA", "DATABASE", "Other"},
                                  {"C:\\DATA: (not scanned, excluded by /EXCLUDE=C:\\)",
                                   "C:\\WINDOWS: (not scanned, excluded by /EXCLUDE=C:\\)"}},
                    // By the beginning of a path: the log names each folder and the value it met.
                    ExclusionCase{"/S /EXCLUDE=c:\\data /EXCLUDE=C:\\W",
                                  {"DATA", "DATABASE"},
                                  {"C:\\DATA: (not scanned, excluded by /EXCLUDE=C:\\DATA)",
                                   "C:\\DATABASE: (not scanned, excluded by /EXCLUDE=C:\\DATA)",
                                   "C:\\WINDOWS: (not scanned, excluded by /EXCLUDE=C:\\W)"}},
                    ExclusionCase{"/S /EXCLUDE=C:\\Nowhere /EXCLUDE=C:\\OTHER",
                                  {"Other"},
                                  {"C:\\Other: (not scanned, excluded by /EXCLUDE=C:\\OTHER)"}},
                    ExclusionCase{"/S /EXCLUDE=",
                                  {"root.exe", "DATA", "DATABASE", "Other"},
                                  {"C:: (not scanned, excluded by /EXCLUDE=)"},
                                  true}));

TEST(TooLongPaths, AreReportedOnceAndTheWalkGoesOn) {
    test::TestMachine machine;
    test::UseWindows98(machine);
    // 250 characters of folder path; below it a folder of 257 and a name that reaches 263.
    std::string folder = "C:\\" + std::string(120, 'p') + "\\" + std::string(126, 'q');
    machine.AddFiles("dir \"" + folder + "\\" + std::string(6, 'r') + "\"\n"
                     "file \"" + folder + "\\" + std::string(12, 's') + "\" size=1\n"
                     "threat \"" + folder + "\\zz.exe\" signature=3\n"
                     "threat C:\\later\\found.exe signature=3\n");
    test::RunProgramOn(machine, "/S");
    std::string log = test::RunLog(machine);
    EXPECT_NE(log.find(folder + "\\rrrrrr: (WARNING: not scanned, path too long)\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(folder + "\\" + std::string(12, 's') + ": (WARNING: not scanned, path too long)\r\n"),
              std::string::npos);
    EXPECT_EQ(Occurrences(log, "path too long"), 2u);
    // The rest of the folder whose entry was too long is not read; the walk goes on elsewhere.
    EXPECT_TRUE(Present(machine, "C/" + std::string(120, 'p') + "/" + std::string(126, 'q') + "/zz.exe"));
    EXPECT_FALSE(Present(machine, "C/later/found.exe"));
}

TEST(SymbolicLinks, LeadingOutOfTheImageAreNotFollowed) {
    test::TempFolder outside;
    fs::create_directories(outside.Path() / "home");
    Bytes threat = ThreatBytes(4);
    std::ofstream(outside.Path() / "home" / "victim.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(threat.data()), static_cast<std::streamsize>(threat.size()));
    test::TestMachine machine;
    machine.AddFiles("dir C:\\Links\n");
    machine.Build();
    fs::create_directory_symlink(outside.Path() / "home", machine.Image() / "C" / "Links" / "home");
    fs::create_symlink(outside.Path() / "home" / "victim.exe", machine.Image() / "C" / "Links" / "victim.exe");
    fs::create_directory_symlink(machine.Image() / "C", machine.Image() / "C" / "Links" / "loop");
    test::RunProgramOn(machine, "/S");
    EXPECT_TRUE(fs::exists(outside.Path() / "home" / "victim.exe"));
    EXPECT_TRUE(fs::is_symlink(machine.Image() / "C" / "Links" / "victim.exe"));
    // The one word on the link is what it is: never followed, never found, never deleted.
    std::string log = test::RunLog(machine);
    const std::string notScanned = "\r\nC:\\Links\\victim.exe: (symbolic link, not followed)\r\n";
    // Links to folders likewise, with no alarm for any of them.
    for (const char* link : {"home", "loop"})
        EXPECT_NE(log.find(std::string("\r\nC:\\Links\\") + link + ": (symbolic link, not followed)\r\n"),
                  std::string::npos)
            << link << log;
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    size_t mention = log.find(notScanned);
    ASSERT_NE(mention, std::string::npos) << log;
    log.erase(mention, notScanned.size());
    EXPECT_EQ(log.find("victim.exe"), std::string::npos) << log;
}

constexpr int kDeepLevels = 5000;

TEST(DeepTree, OfFiveThousandLevelsIsWalkedToTheBottom) {
    test::TestMachine machine;
    machine.AddFiles("dir C:\\Deep\n");
    machine.Build();
    test::MakeNestedFolders(machine.Image() / "C" / "Deep", kDeepLevels, [](int level, int folder) {
        if (level == kDeepLevels / 2 || level == kDeepLevels) test::WriteFileIn(folder, "worm.exe", ThreatBytes(5));
        if (level % 1000 == 0) test::WriteFileIn(folder, "plain.txt", {1, 2, 3});
    });
    size_t otherFiles = 1;  // the log the run writes, and the machine's own files (its hives)
    for (auto entry = fs::recursive_directory_iterator(machine.Image() / "C"); entry != fs::end(entry); ++entry) {
        if (entry->path().filename() == "Deep") entry.disable_recursion_pending();
        if (entry->is_regular_file()) ++otherFiles;
    }
    test::RunProgramOn(machine, "/S");
    std::string log = test::RunLog(machine);
    EXPECT_EQ(Occurrences(log, "\\worm.exe: (deleted)\r\n"), 2u) << log.substr(0, 2000);
    // The deepest path is 10016 characters: its line shows 260, the end of the path kept.
    EXPECT_NE(log.find("...\\worm.exe: (deleted)"), std::string::npos);
    EXPECT_NE(log.find("The total number of the scanned files: " + std::to_string(7 + otherFiles) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(Occurrences(log, "path too long"), 0u);
}

// The wide find functions of the run, wrapped: Cancel is confirmed while the walk enters its
// `cancelAt`-th folder, and every enumeration opened is counted against those closed.
struct FindCounter {
    static inline decltype(FileApi<WCHAR>::FindFirstFile) first = nullptr;
    static inline decltype(FileApi<WCHAR>::FindClose) close = nullptr;
    static inline int opened = 0;
    static inline int closed = 0;
    static inline int cancelAt = 0;

    static HANDLE WINAPI First(const WCHAR* path, WIN32_FIND_DATAW* data) {
        HANDLE find = first(path, data);
        if (find != INVALID_HANDLE_VALUE && ++opened == cancelAt) CancelRequested = 1;
        return find;
    }
    static BOOL WINAPI Close(HANDLE find) {
        ++closed;
        return close(find);
    }
    static void Install(int cancelFolder) {
        first = ApiTable.Wide.FindFirstFile;
        close = ApiTable.Wide.FindClose;
        opened = closed = 0;
        cancelAt = cancelFolder;
        ApiTable.Wide.FindFirstFile = First;
        ApiTable.Wide.FindClose = Close;
    }
};

TEST(Cancel, InTheMiddleOfADeepTreeStopsTheWalkAndEveryLevelReturns) {
    test::TestMachine machine;
    machine.AddFiles("dir C:\\Deep\nfile C:\\WINDOWS\\system32\\qwe.bat size=4\n");
    machine.Build();
    // Each level holds its folder "d" and, read after it, a threat file.
    test::MakeNestedFolders(machine.Image() / "C" / "Deep", kDeepLevels,
                            [](int, int folder) { test::WriteFileIn(folder, "e.exe", ThreatBytes(7)); });
    test::StartFileScan(machine);
    FindCounter::Install(kDeepLevels / 2);
    CRemovalDlg dialog;
    std::u16string start = u"\\\\?\\C:\\Deep";
    std::vector<WCHAR> path(32768, 0);
    std::copy(start.begin(), start.end(), path.begin());

    EXPECT_EQ(dialog.ScanDirectory(path.data()), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(path.data())), start);
    EXPECT_EQ(FindCounter::opened, kDeepLevels / 2);
    EXPECT_EQ(FindCounter::closed, FindCounter::opened);
    EXPECT_EQ(RemovalCounters.ScannedFiles, 0);
    EXPECT_EQ(dialog.ScanDirectory(path.data()), 0);  // Cancel before the start: nothing is read
    EXPECT_EQ(FindCounter::opened, kDeepLevels / 2);
    // The fixed-path pass does not depend on the walk.
    dialog.DeleteListedFiles();
    EXPECT_FALSE(Present(machine, "C/WINDOWS/system32/qwe.bat"));
}

TEST(Cancel, CtrlCDuringTheWalkIsConfirmedAndTheRestOfTheRunGoesOn) {
    test::TestMachine machine;
    machine.AddFiles("dir C:\\Deep\nfile C:\\WINDOWS\\system32\\qwe.bat size=4\n");
    machine.Description()["messageBoxAnswers"] = {{{"text", "Are you sure you want to cancel"}, {"answer", "Yes"}}};
    machine.Build();
    test::MakeNestedFolders(machine.Image() / "C" / "Deep", kDeepLevels,
                            [](int, int folder) { test::WriteFileIn(folder, "e.exe", ThreatBytes(7)); });
    // Ctrl-C as soon as the walk takes it as Cancel, which is from its first look for messages on.
    std::atomic<bool> stop = false;
    std::thread typist([&stop] {
        struct sigaction current {};
        while (!stop) {
            ::sigaction(SIGINT, nullptr, &current);
            if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) {
                ::kill(::getpid(), SIGINT);
                return;
            }
            std::this_thread::yield();
        }
    });
    test::RunProgramOn(machine, "/S");
    stop = true;
    typist.join();
    std::string log = test::RunLog(machine);
    EXPECT_NE(log.find("\r\nThe scanning procedure was cancelled.\r\n"), std::string::npos) << log.substr(0, 3000);
    EXPECT_LT(Occurrences(log, "\\e.exe: (deleted)"), static_cast<size_t>(kDeepLevels));
    EXPECT_FALSE(Present(machine, "C/WINDOWS/system32/qwe.bat"));
}


// Names a Linux folder can hold and a Windows drive cannot: bytes that are no UTF-8, a backslash,
// a line feed, and folders whose names differ only in case. Each copy is found under its own name
// and deleted by it, and the log shows the line feed without splitting its line.
TEST(HostNames, EveryEntryIsScannedAndDeletedUnderItsOwnName) {
    test::TestMachine machine;
    machine.Build();
    const fs::path drive = machine.Image() / "C";
    fs::create_directory(drive / "Doc");
    fs::create_directory(drive / "DOC");
    const std::string files[] = {"bad\xFF\xFE.exe", "back\\slash.exe", "line\nfeed.exe", "Doc/x.exe", "DOC/x.exe",
                                 "DOC/kept.txt"};
    for (const std::string& file : files) {
        const Bytes bytes = file.ends_with(".txt") ? Bytes{'k', 'e', 'p', 't'} : ThreatBytes(3);
        std::ofstream(drive / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    test::RunProgramOn(machine, "/S");

    for (const std::string& file : files) EXPECT_EQ(Present(machine, "C/" + file), file.ends_with(".txt")) << file;
    const std::string log = test::RunLog(machine);
    EXPECT_EQ(Occurrences(log, ": (deleted)\r\n"), 5u) << log;
    EXPECT_NE(log.find("\r\nC:\\line<0A>feed.exe: (deleted)\r\n"), std::string::npos) << log;
    EXPECT_EQ(Occurrences(log, "\n"), Occurrences(log, "\r\n")) << "a line feed outside a line end";
}

}  // namespace
