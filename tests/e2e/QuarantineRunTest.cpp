// Runs under /QUARANTINE and /RESTORE on the infected sample: what is deleted is kept first, in a
// form that is not the file's, and comes back as it was; what cannot be kept is not deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "e2e/ImageContents.h"
#include "e2e/ImageCopy.h"
#include "e2e/SampleHives.h"
#include "files/FileScanMachine.h"
#include "files/QuarantineFormat.h"
#include "files/Sha256.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using test::ImageCopy;

struct MendrixRun {
    int exitCode = -1;
    std::vector<std::string> log;
    std::string output;

    std::vector<std::string> PathsEndingWith(const std::string& outcome) const {
        std::vector<std::string> paths;
        for (const std::string& line : log)
            if (line.ends_with(outcome)) paths.push_back(line.substr(0, line.size() - outcome.size()));
        return paths;
    }
    long Count(const std::string& part) const {
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
};

MendrixRun RunMendrix(const ImageCopy& image, std::vector<std::string> switches) {
    std::vector<std::string> arguments{"--machine", image.Dir(), "/S"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    auto result = test::RunProgram(MENDRIX_BINARY, arguments);
    EXPECT_NE(result.output.find("the log was written"), std::string::npos) << result.output;
    return {result.exitCode, test::LogLines(test::ReadFileText(image.Path() / "C" / "Kestrom.log")), result.output};
}

// "C:\\A\\b.exe" as the image holds it: "C/A/b.exe".
std::string RelativeHostPath(std::string windowsPath) {
    std::replace(windowsPath.begin(), windowsPath.end(), '\\', '/');
    return windowsPath.substr(0, 1) + "/" + windowsPath.substr(3);
}

std::vector<fs::path> FilesEndingWith(const fs::path& folder, const std::string& ending) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().string().ends_with(ending)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(QuarantineRun, RestoreAllGivesBackEveryDeletedFileWithContentAttributesAndTimes) {
    ImageCopy image("infected-xp");
    const test::ImageContents before = test::ContentsOf(image.Path());
    const MendrixRun removal = RunMendrix(image, {"/QUARANTINE"});
    ASSERT_EQ(removal.exitCode, 0);

    const std::vector<std::string> deleted = removal.PathsEndingWith(": (deleted)");
    ASSERT_EQ(deleted.size(), 18u);
    const fs::path quarantine = image.Path() / "C" / "Quarantine";
    const std::vector<fs::path> kept = FilesEndingWith(quarantine, ".dat");
    EXPECT_EQ(FilesEndingWith(quarantine, ".txt").size(), kept.size());
    for (const fs::path& file : kept) {
        const std::string stored = test::ReadFileText(file);
        EXPECT_TRUE(stored.starts_with(std::string("MDXQ\x01\0\0\0", 8))) << file;
        for (const std::string& path : deleted) {
            const std::string& original = before.at(RelativeHostPath(path)).bytes;
            if (original.size() >= 16) EXPECT_EQ(stored.find(original.substr(0, 16)), std::string::npos) << file << path;
        }
    }
    for (const std::string& path : deleted) EXPECT_FALSE(fs::exists(image.Path() / RelativeHostPath(path))) << path;
    // The next start of Windows deletes what was scheduled; it was kept as well.
    std::vector<std::string> gone = deleted;
    for (const std::string& path : removal.PathsEndingWith(": (will be deleted on next reboot)")) {
        fs::remove(image.Path() / RelativeHostPath(path));
        gone.push_back(path);
    }
    EXPECT_EQ(kept.size(), gone.size());

    const MendrixRun restore = RunMendrix(image, {"/RESTORE=ALL"});
    EXPECT_EQ(restore.exitCode, 0);
    const test::ImageContents after = test::ContentsOf(image.Path());
    for (const std::string& path : gone) {
        const std::string relative = RelativeHostPath(path);
        ASSERT_TRUE(after.contains(relative)) << path;
        const test::EntryContents& back = after.at(relative);
        const test::EntryContents& was = before.at(relative);
        EXPECT_EQ(back.bytes, was.bytes) << path;
        EXPECT_EQ(back.DosAttributes(), was.DosAttributes()) << path;
        // Windows keeps times in steps of 100 nanoseconds; the host's finer part is not Windows' to keep.
        EXPECT_EQ(back.modified / 100, was.modified / 100) << path;
    }
    EXPECT_EQ(restore.Count("(restored from the quarantine, "), static_cast<long>(kept.size()));
}

TEST(QuarantineRun, RestoreNeverOverwritesAFileThatIsThereAgain) {
    ImageCopy image("infected-xp");
    ASSERT_EQ(RunMendrix(image, {"/QUARANTINE"}).exitCode, 0);
    const std::string manifest = test::ReadFileText(image.Path() / "C" / "Quarantine" / "00000001.txt");
    const size_t start = manifest.find("path=") + 5;
    const std::string path = manifest.substr(start, manifest.find('\r', start) - start);
    const fs::path host = image.Path() / RelativeHostPath(path);
    std::ofstream(host) << "a new program of the same name";

    const MendrixRun restore = RunMendrix(image, {"/RESTORE=1", "/REPORT=C:\\RESTORE.JSON"});
    EXPECT_EQ(restore.exitCode, 2);
    EXPECT_EQ(test::ReadFileText(host), "a new program of the same name");
    EXPECT_EQ(restore.Count(path + ": (WARNING: not restored, a file of that name exists"), 1);
    const auto report = nlohmann::json::parse(test::ReadFileText(image.Path() / "C" / "RESTORE.JSON"));
    ASSERT_EQ(report["actions"].size(), 1u);
    const auto& refused = report["actions"][0];
    EXPECT_EQ(refused["kind"], "file");
    EXPECT_EQ(refused["object"]["path"], path);
    EXPECT_EQ(refused["result"], "failed");
    EXPECT_EQ(refused["error"], 80);  // ERROR_FILE_EXISTS
    EXPECT_EQ(RunMendrix(image, {"/RESTORE=99"}).exitCode, 2);
}

// A /RESTORE= without an id names nothing to put back: the run, as the Windows program makes it,
// restores nothing, removes nothing, says why in its log and ends as a restore that failed.
TEST(QuarantineRestore, WithoutAnIdRestoresNothingAndRemovesNothing) {
    test::TestMachine machine;
    machine.AddFiles("threat C:\\a.exe signature=1\n");
    test::RunProgramOn(machine, "/S /RESTORE=", 2);
    EXPECT_TRUE(fs::exists(machine.Image() / "C" / "a.exe"));
    const std::string log = test::RunLog(machine);
    EXPECT_NE(log.find(": (WARNING: nothing restored, /RESTORE= names no id; give the id of a kept file, the name of "
                       "one of its .txt files, or ALL)\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("(deleted)"), std::string::npos) << log;
}

// The files an earlier run kept in `folder`, as that run would have written them.
void PlantEntry(const fs::path& folder, const std::string& id, const std::string& path, const std::string& bytes) {
    QuarantineEntry entry;
    entry.id = id;
    entry.path = path;
    entry.attributes = FILE_ATTRIBUTE_ARCHIVE;
    entry.size = bytes.size();
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    entry.sha256 = hash.FinishHex();
    std::string stored = bytes;
    QuarantineScrambler().Apply(reinterpret_cast<std::uint8_t*>(stored.data()), stored.size());
    fs::create_directories(folder);
    std::ofstream(folder / (id + ".dat"), std::ios::binary) << std::string(kQuarantineMagic, sizeof kQuarantineMagic)
                                                           << stored;
    std::ofstream(folder / (id + ".txt"), std::ios::binary) << FormatManifestEntry(entry);
}

// The path each entry of the folder names, by the entry's id.
std::map<std::string, std::string> KeptPaths(const fs::path& folder) {
    std::map<std::string, std::string> kept;
    for (const fs::path& manifest : FilesEndingWith(folder, ".txt"))
        if (auto entry = ParseManifestEntry(test::ReadFileText(manifest))) kept[entry->id] = entry->path;
    return kept;
}

bool Kept(const std::map<std::string, std::string>& kept, const std::string& path) {
    return std::any_of(kept.begin(), kept.end(), [&](const auto& entry) { return entry.second == path; });
}

// Windows opens any of qwe2.bat, QWE2.BAT and Qwe2.bat, which a case-sensitive drive holds side by
// side, under the one fixed path: each is deleted, and each is kept first, under that path.
TEST(QuarantineRun, EachCaseTwinOfAFixedPlaceFileIsKeptBeforeItIsDeleted) {
    ImageCopy image("infected-xp");
    const fs::path system32 = image.Path() / "C" / "WINDOWS" / "system32";
    std::set<std::string> hashes;
    for (const fs::path& file : {system32 / "qwe2.bat", system32 / "QWE2.BAT", system32 / "Qwe2.bat"}) {
        if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << "@echo off\r\nrem " << file.filename().string() << "\r\n";
        const std::string bytes = test::ReadFileText(file);
        Sha256 hash;
        hash.Update(bytes.data(), bytes.size());
        hashes.insert(hash.FinishHex());
    }
    ASSERT_EQ(hashes.size(), 3u);

    const MendrixRun removal = RunMendrix(image, {"/QUARANTINE"});
    ASSERT_EQ(removal.exitCode, 0);
    EXPECT_EQ(removal.Count("C:\\WINDOWS\\system32\\qwe2.bat: (deleted)"), 3);
    std::set<std::string> keptHashes;
    for (const fs::path& manifest : FilesEndingWith(image.Path() / "C" / "Quarantine", ".txt")) {
        const auto entry = ParseManifestEntry(test::ReadFileText(manifest));
        if (entry && entry->path == "C:\\WINDOWS\\system32\\qwe2.bat") keptHashes.insert(entry->sha256);
    }
    EXPECT_EQ(keptHashes, hashes);
}

struct PlantedThreats {
    const char* name;
    const char* quarantineSwitch;
    const char* quarantineFolder;  // in the image
    std::vector<std::string> threats;
};

void PrintTo(const PlantedThreats& c, std::ostream* out) { *out << c.name; }

class InTheQuarantinesFolder : public testing::TestWithParam<PlantedThreats> {};

// Only the quarantine's own entries are left out of the walk: a copy of the threat in its folder
// or below it, even one under an entry's name, is found, kept and deleted like any other.
TEST_P(InTheQuarantinesFolder, ACopyOfTheThreatIsFoundKeptAndDeleted) {
    const PlantedThreats& c = GetParam();
    test::TestMachine machine;
    machine.Description()["drives"] = {{{"letter", "C"}, {"type", "fixed"}, {"folder", "C"}},
                                       {{"letter", "D"}, {"type", "fixed"}, {"folder", "D"}}};
    std::string files;
    int signature = 0;
    for (const std::string& threat : c.threats)
        files += "threat \"" + threat + "\" signature=" + std::to_string(++signature) + "\n";
    machine.AddFiles(files);

    test::RunProgramOn(machine, std::string("/S ") + c.quarantineSwitch);

    const std::string log = test::RunLog(machine);
    const std::map<std::string, std::string> kept = KeptPaths(machine.Image() / c.quarantineFolder);
    for (const std::string& threat : c.threats) {
        EXPECT_FALSE(fs::exists(machine.Image() / RelativeHostPath(threat))) << threat;
        EXPECT_NE(log.find("\r\n" + threat + ": (deleted)\r\n"), std::string::npos) << threat << "\n" << log;
        EXPECT_TRUE(Kept(kept, threat)) << threat;
    }
    EXPECT_EQ(kept.size(), c.threats.size());
    EXPECT_NE(log.find("has been successfully removed from your computer!"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, InTheQuarantinesFolder,
    testing::Values(PlantedThreats{"TheDefaultFolder", "/QUARANTINE", "C/Quarantine", {"C:\\Quarantine\\evil.exe"}},
                    PlantedThreats{"ADrivesRoot",
                                   "/QUARANTINE=D:\\",
                                   "D",
                                   {"D:\\evil.exe", "D:\\Tools\\evil.exe", "D:\\Tools\\Deeper\\evil.exe"}},
                    PlantedThreats{"UnderTheNamesOfEntries",
                                   "/QUARANTINE",
                                   "C/Quarantine",
                                   {"C:\\Quarantine\\00000001.dat", "C:\\Quarantine\\00000002.txt"}}),
    [](const testing::TestParamInfo<PlantedThreats>& info) { return info.param.name; });

struct FolderBefore {
    const char* name;
    std::vector<std::string> entries;  // ids of entries kept by earlier runs
    std::vector<std::string> strays;   // other files, none of them an entry
    const char* nextId;
};

void PrintTo(const FolderBefore& c, std::ostream* out) { *out << c.name; }

class NumberingAfter : public testing::TestWithParam<FolderBefore> {};

// Ids go on from the highest entry of earlier runs; a name that is no entry of ours does not move
// them, and none goes past the eight digits that /RESTORE= takes: every file kept can be put back.
TEST_P(NumberingAfter, TheNextIdIsOneRestoreCanFind) {
    const FolderBefore& c = GetParam();
    test::TestMachine machine;
    machine.AddFiles("threat C:\\a.exe signature=1\n");
    machine.Build();
    const fs::path folder = machine.Image() / "C" / "Quarantine";
    for (const std::string& id : c.entries) PlantEntry(folder, id, "C:\\kept" + id + ".exe", "kept " + id);
    fs::create_directories(folder);
    for (const std::string& stray : c.strays) std::ofstream(folder / stray) << "not an entry";
    const std::string original = test::ReadFileText(machine.Image() / "C" / "a.exe");

    test::RunProgramOn(machine, "/S /QUARANTINE");
    ASSERT_FALSE(fs::exists(machine.Image() / "C" / "a.exe"));
    EXPECT_EQ(KeptPaths(folder)[c.nextId], "C:\\a.exe");

    test::RunProgramOn(machine, std::string("/S /RESTORE=") + c.nextId);
    EXPECT_TRUE(test::ReadFileText(machine.Image() / "C" / "a.exe") == original);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, NumberingAfter,
    testing::Values(FolderBefore{"AStrayNameAtTheLastId", {}, {"99999999.txt"}, "00000001"},
                    FolderBefore{"AnEntryAtTheLastId", {"99999999"}, {}, "00000001"},
                    FolderBefore{"EarlierEntriesAndStrayNames", {"00000006", "00000007"},
                                 {"00000009.txt", "123456789.txt", "42.txt"}, "00000008"},
                    FolderBefore{"AStrayFileUnderTheNextName", {"00000007"}, {"00000008.dat"}, "00000009"}),
    [](const testing::TestParamInfo<FolderBefore>& info) { return info.param.name; });

// A computer of the tests with a threat file, under its name and, when given, its MachineGuid.
void NameMachine(test::TestMachine& machine, const std::string& name, const std::string& guid) {
    machine.Description()["environment"] = {{"COMPUTERNAME", name}};
    if (!guid.empty())
        machine.AddRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography]\n\"MachineGuid\"=\"" + guid + "\"\n");
    machine.AddFiles("threat C:\\a.exe signature=1\n");
    machine.Build();
}

bool LogHas(test::TestMachine& machine, const std::string& line) {
    const std::vector<std::string> lines = test::LogLines(test::RunLog(machine));
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct OtherComputer {
    const char* name;
    const char* computerName;
    const char* machineGuid;
    const char* shown;  // as the log names it
};

void PrintTo(const OtherComputer& c, std::ostream* out) { *out << c.name; }

class QuarantineCarriedTo : public testing::TestWithParam<OtherComputer> {};

// The quarantine folder of a computer the run cleaned, carried to another: a restore there puts
// back none of the first computer's files and names each; an entry that names no computer (kept
// before the quarantine kept it) goes back only by its id; the first computer gets its files back.
TEST_P(QuarantineCarriedTo, ARestoreThereLeavesTheFilesOfTheComputerTheyCameFrom) {
    const OtherComputer& other = GetParam();
    test::TestMachine cleaned;
    NameMachine(cleaned, "OFFICE-PC", "{6f1ae4c2-0d5b-4f63-9a57-1c2d3e4f5a6b}");
    const std::string original = test::ReadFileText(cleaned.Image() / "C" / "a.exe");
    test::RunProgramOn(cleaned, "/S /QUARANTINE");
    ASSERT_FALSE(fs::exists(cleaned.Image() / "C" / "a.exe"));
    const fs::path kept = cleaned.Image() / "C" / "Quarantine";
    EXPECT_NE(test::ReadFileText(kept / "00000001.txt").find("\r\ncomputer=OFFICE-PC\r\nmachineguid={6f1ae4c2-"),
              std::string::npos);

    test::TestMachine elsewhere;
    NameMachine(elsewhere, other.computerName, other.machineGuid);
    fs::remove(elsewhere.Image() / "C" / "a.exe");
    fs::copy(kept, elsewhere.Image() / "C" / "Quarantine");
    PlantEntry(elsewhere.Image() / "C" / "Quarantine", "00000005", "C:\\old.exe", "kept before");

    test::RunProgramOn(elsewhere, "/S /RESTORE=ALL", 2);
    EXPECT_FALSE(fs::exists(elsewhere.Image() / "C" / "a.exe"));
    EXPECT_FALSE(fs::exists(elsewhere.Image() / "C" / "old.exe"));
    EXPECT_TRUE(LogHas(elsewhere, std::string("C:\\a.exe: (WARNING: not restored, it was kept on the computer OFFICE-PC "
                                              "(MachineGuid {6f1ae4c2-0d5b-4f63-9a57-1c2d3e4f5a6b}), not on this one, ") +
                                      other.shown + "; restore it on that computer)"))
        << test::RunLog(elsewhere);
    EXPECT_TRUE(LogHas(elsewhere, "C:\\old.exe: (WARNING: not restored, its entry does not say which computer it was "
                                  "kept on; if it was this one, restore it by its id: /RESTORE=00000005)"))
        << test::RunLog(elsewhere);

    test::RunProgramOn(elsewhere, "/S /RESTORE=1", 2);
    EXPECT_FALSE(fs::exists(elsewhere.Image() / "C" / "a.exe"));
    test::RunProgramOn(elsewhere, "/S /RESTORE=5");
    EXPECT_EQ(test::ReadFileText(elsewhere.Image() / "C" / "old.exe"), "kept before");

    test::RunProgramOn(cleaned, "/S /RESTORE=ALL");
    EXPECT_TRUE(test::ReadFileText(cleaned.Image() / "C" / "a.exe") == original);
}

INSTANTIATE_TEST_SUITE_P(
    Computers, QuarantineCarriedTo,
    testing::Values(OtherComputer{"OfAnotherName", "HOME-PC", "{0d9b7c11-2a3b-4c5d-8e9f-a0b1c2d3e4f5}",
                                  "HOME-PC (MachineGuid {0d9b7c11-2a3b-4c5d-8e9f-a0b1c2d3e4f5})"},
                    // A copy of the cleaned installation on another computer: the same name, its own
                    // MachineGuid.
                    OtherComputer{"OfTheSameName", "OFFICE-PC", "{0d9b7c11-2a3b-4c5d-8e9f-a0b1c2d3e4f5}",
                                  "OFFICE-PC (MachineGuid {0d9b7c11-2a3b-4c5d-8e9f-a0b1c2d3e4f5})"},
                    // Windows 2000 and earlier keep no MachineGuid.
                    OtherComputer{"WithoutAMachineGuid", "SERVER2K", "", "SERVER2K"}),
    [](const testing::TestParamInfo<OtherComputer>& info) { return info.param.name; });

// The system ends the restoring program as it writes past 256 KiB: whatever the moment of the end,
// no part of the file is ever under its name, and the next restore puts it back whole.
TEST(QuarantineRestore, AnInterruptedRestoreLeavesNothingUnderTheFilesName) {
    test::TestMachine machine;
    machine.Build();
    std::string original(1 << 20, '\0');
    std::mt19937 random(26);
    for (char& byte : original) byte = static_cast<char>(random());
    PlantEntry(machine.Image() / "C" / "Quarantine", "00000001", "C:\\big.bin", original);
    const std::vector<std::string> restore{"--machine", machine.Image().string(), "/S", "/RESTORE=1"};

    std::vector<std::string> limited{"-c", "ulimit -c 0 && ulimit -f 512 && exec \"$0\" \"$@\"", MENDRIX_BINARY};
    limited.insert(limited.end(), restore.begin(), restore.end());
    const auto cut = test::RunProgram("/bin/sh", limited);
    EXPECT_NE(cut.exitCode, 0) << cut.output;
    EXPECT_FALSE(fs::exists(machine.Image() / "C" / "big.bin"));

    const auto again = test::RunProgram(MENDRIX_BINARY, restore);
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_TRUE(test::ReadFileText(machine.Image() / "C" / "big.bin") == original);
    for (const auto& entry : fs::directory_iterator(machine.Image() / "C"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("big.bin.")) << entry.path();
}

// The quarantine's drive has no room: no threat file is kept, so none is deleted, and each says why.
TEST(QuarantineRun, AFullDiskDeletesNoThreatFile) {
    ImageCopy image("infected-xp");
    nlohmann::json machine = nlohmann::json::parse(test::ReadFileText(image.Path() / "machine.json"));
    for (auto& drive : machine["drives"])
        if (drive["letter"] == "D") drive["freeBytes"] = 0;
    std::ofstream(image.Path() / "machine.json") << machine.dump();
    const test::ImageContents before = test::ContentsOf(image.Path());

    const MendrixRun removal = RunMendrix(image, {"/QUARANTINE=D:\\KEPT"});
    EXPECT_EQ(removal.exitCode, 2);
    EXPECT_NE(removal.output.find("mendrix: 19 threat file(s) were left in place because the quarantine could not "
                                  "keep them (the log says why). Give /QUARANTINE= a folder that exists"),
              std::string::npos)
        << removal.output;
    EXPECT_TRUE(removal.PathsEndingWith(": (deleted)").empty());
    EXPECT_TRUE(removal.PathsEndingWith(": (will be deleted on next reboot)").empty());
    const std::vector<std::string> refused =
        removal.PathsEndingWith(", not kept in the quarantine: the copy in D:\\KEPT could not be written (error 112: "
                                "the disk is full))");
    EXPECT_EQ(refused.size(), 19u);
    for (const std::string& line : refused) {
        const std::string path = line.substr(0, line.find(": (WARNING: not deleted"));
        EXPECT_EQ(test::ReadFileText(image.Path() / RelativeHostPath(path)), before.at(RelativeHostPath(path)).bytes);
    }
    EXPECT_EQ(removal.Count("The Tolvane removal was unsuccessful."), 1);
    EXPECT_TRUE(FilesEndingWith(image.Path() / "D" / "KEPT", "").empty());
}

// A quarantine that cannot be used at all deletes nothing; the run says how to give it one, and
// no advice meant for files the system held (a start in Safe mode, a check of the drive).
TEST(QuarantineRun, AQuarantineThatCannotBeUsedEndsWithTwoAndSaysWhatToDo) {
    ImageCopy image("infected-xp");
    const MendrixRun removal = RunMendrix(image, {"/QUARANTINE=C:\\NO\\SUCH\\KEPT"});
    EXPECT_EQ(removal.exitCode, 2);
    EXPECT_TRUE(removal.PathsEndingWith(": (deleted)").empty());
    EXPECT_EQ(removal.Count("The quarantine cannot be used: "), 1);
    EXPECT_EQ(removal.Count("Give the quarantine a folder that exists, can be written and has room"), 1);
    for (const char* advice : {"Safe mode", "chkdsk", "VGA mode"}) EXPECT_EQ(removal.Count(advice), 0) << advice;
    EXPECT_NE(removal.output.find("mendrix: the quarantine could not be used ("), std::string::npos) << removal.output;
}

}  // namespace
