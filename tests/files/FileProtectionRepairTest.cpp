// Repairing the worm's patch of the file-protection library: which Windows versions are looked
// at, what is left on the disk and in the log, and what happens when the library cannot be moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/RemovalState.h"
#include "files/FileProtectionRepair.h"
#include "files/FileScanMachine.h"
#include "support/PendingRenames.h"
#include "tools/mkmachine/Generators.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSessionManager[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=dword:00000001\n\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Session Manager]\n";

// Every file and folder of drive C:, by its path below the drive.
std::set<std::string> FilesOnC(const test::TestMachine& machine) {
    std::set<std::string> names;
    const fs::path drive = machine.Image() / "C";
    for (const auto& entry : fs::recursive_directory_iterator(drive)) names.insert(fs::relative(entry.path(), drive));
    return names;
}

Bytes Repaired(Bytes library) {
    library[kFileProtectionCheckOffset] = 0x8B;
    library[kFileProtectionCheckOffset + 1] = 0xC6;
    return library;
}

struct Library {
    std::string path;   // its Windows path
    Bytes bytes;        // as the test machine holds it
};

class FileProtectionRepair : public testing::Test {
protected:
    // Puts `bytes` as the library of the machine's Windows version and opens the machine.
    Library Start(const nlohmann::json& windows, const std::string& systemDirectory, const std::string& name,
                  const Bytes& bytes) {
        machine_.Description()["windows"] = windows;
        machine_.Description()["windowsDirectory"] = systemDirectory.substr(0, systemDirectory.rfind('\\'));
        machine_.AddRegistry(kSessionManager);
        machine_.AddFiles("dir " + systemDirectory);
        test::StartFileScan(machine_);
        Library library{systemDirectory + "\\" + name, bytes};
        std::ofstream(machine_.HostPath(library.path), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return library;
    }

    Library StartXp(const Bytes& bytes) {
        return Start({{"platform", "NT"}, {"major", 5}, {"minor", 1}}, "C:\\WINDOWS\\system32", "sfc_os.dll", bytes);
    }

    Bytes OnDisk(const std::string& path) {
        std::string text = test::ReadFileText(machine_.HostPath(path));
        return Bytes(text.begin(), text.end());
    }

    // The library is as it was, nothing was added beside it, nothing awaits the next start.
    void ExpectNothingChanged(const Library& library, const std::set<std::string>& filesBefore) {
        EXPECT_EQ(OnDisk(library.path), library.bytes);
        EXPECT_EQ(FilesOnC(machine_), filesBefore);
        EXPECT_TRUE(test::PendingRenames().empty());
        EXPECT_EQ(RemovalCounters.RepairedFiles, 0);
    }

    // The library holds the repaired bytes, the worm's copy waits at the parked name for the next
    // start, nothing else was added, and the one log line tells of the repair.
    void ExpectRepaired(const Library& library, const std::set<std::string>& filesBefore,
                        const std::string& parkedSuffix = ".vir") {
        EXPECT_EQ(OnDisk(library.path), Repaired(library.bytes));
        EXPECT_EQ(OnDisk(library.path + parkedSuffix), library.bytes);
        std::set<std::string> expectedFiles = filesBefore;
        expectedFiles.insert(fs::relative(machine_.HostPath(library.path + parkedSuffix), machine_.Image() / "C"));
        EXPECT_EQ(FilesOnC(machine_), expectedFiles);
        std::string parked = "\\??\\" + library.path + parkedSuffix;
        EXPECT_EQ(test::PendingRenames(),
                  (std::vector<std::u16string>{std::u16string(parked.begin(), parked.end()), u""}));
        EXPECT_EQ(RemovalCounters.RepairedFiles, 1);
        // The line breaks of the message stay inside the one log line.
        EXPECT_EQ(test::ScanLogLines(machine_),
                  (std::vector<std::string>{library.path +
                                            ": found to be modified. \nRepaired file and flushed changes to disk\n"}));
    }

    test::TestMachine machine_;
};

Bytes Patched() { return FileProtectionLibrary(true, 0x41107B1F); }

struct OlderWindows {
    const char* name;
    nlohmann::json windows;
    const char* systemDirectory;
};

void PrintTo(const OlderWindows& c, std::ostream* out) { *out << c.name; }

class FileProtectionOnOlderWindows : public FileProtectionRepair, public testing::WithParamInterface<OlderWindows> {};

TEST_P(FileProtectionOnOlderWindows, IsNotLookedAt) {
    const OlderWindows& c = GetParam();
    Library library = Start(c.windows, c.systemDirectory, "sfc_os.dll", Patched());
    std::set<std::string> before = FilesOnC(machine_);
    EXPECT_EQ(RepairFileProtectionDll(), kProtectionIntact);
    EXPECT_TRUE(test::ScanLogLines(machine_).empty());
    EXPECT_EQ(OnDisk(library.path), library.bytes);
    EXPECT_EQ(FilesOnC(machine_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, FileProtectionOnOlderWindows,
    testing::Values(OlderWindows{"Windows98", {{"platform", "9x"}, {"major", 4}, {"minor", 10}}, "C:\\WINDOWS\\SYSTEM"},
                    OlderWindows{"WindowsNT4", {{"platform", "NT"}, {"major", 4}, {"minor", 0}}, "C:\\WINDOWS\\system32"}),
    [](const testing::TestParamInfo<OlderWindows>& info) { return info.param.name; });

struct IntactCase {
    const char* name;
    Bytes bytes;
};

void PrintTo(const IntactCase& c, std::ostream* out) { *out << c.name; }

Bytes WithByte(Bytes bytes, std::size_t offset, std::uint8_t value) {
    bytes[offset] = value;
    return bytes;
}

class IntactLibrary : public FileProtectionRepair, public testing::WithParamInterface<IntactCase> {};

TEST_P(IntactLibrary, IsLeftAloneWithNoCopyBehind) {
    Library library = StartXp(GetParam().bytes);
    std::set<std::string> before = FilesOnC(machine_);
    EXPECT_EQ(RepairFileProtectionDll(), kProtectionIntact);
    EXPECT_TRUE(test::ScanLogLines(machine_).empty());
    ExpectNothingChanged(library, before);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, IntactLibrary,
    testing::Values(IntactCase{"AsWindowsShipsIt", FileProtectionLibrary(false, 0x41107B1F)},
                    IntactCase{"StoreOpcodeDiffers", WithByte(Patched(), kFileProtectionCheckOffset + 2, 0xA2)},
                    IntactCase{"SecondCompareDiffers", WithByte(Patched(), kFileProtectionCheckOffset + 11, 0x3A)},
                    IntactCase{"SectionOutsideTheFile", WithByte(Patched(), 0x98 + 0xE0 + 0x17, 0x7F)}),
    [](const testing::TestParamInfo<IntactCase>& info) { return info.param.name; });

TEST_F(FileProtectionRepair, AMissingLibraryCannotBeChecked) {
    StartXp({});
    fs::remove(machine_.HostPath("C:\\WINDOWS\\system32\\sfc_os.dll"));
    std::set<std::string> before = FilesOnC(machine_);
    EXPECT_EQ(RepairFileProtectionDll(), kProtectionCheckImpossible);
    EXPECT_TRUE(test::ScanLogLines(machine_).empty());
    EXPECT_EQ(FilesOnC(machine_), before);
}

// A process holds the library open. Sharing reads lets the copy be made but not the library be
// moved; sharing nothing keeps even the copy from being made.
struct HeldCase {
    const char* name;
    const char* share;
    int result;
    std::vector<std::string> logLines;
    int unrepaired;  // what the run counts as left as the worm made it
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class HeldLibrary : public FileProtectionRepair, public testing::WithParamInterface<HeldCase> {};

TEST_P(HeldLibrary, StaysUnderItsNameAsItWas) {
    machine_.Description()["processes"] = {
        {{"pid", 612},
         {"image", "C:\\WINDOWS\\system32\\winlogon.exe"},
         {"openFiles", {{{"path", "C:\\WINDOWS\\system32\\sfc_os.dll"}, {"access", "read"}, {"share", GetParam().share}}}}}};
    Library library = StartXp(Patched());
    std::set<std::string> before = FilesOnC(machine_);
    EXPECT_EQ(RepairFileProtectionDll(), GetParam().result);
    EXPECT_EQ(test::ScanLogLines(machine_), GetParam().logLines);
    ExpectNothingChanged(library, before);
    EXPECT_EQ(RemovalCounters.UnrepairedFiles, GetParam().unrepaired);
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, HeldLibrary,
    testing::Values(HeldCase{"SharedForReading", "read", kProtectionNotRepaired,
                             {"C:\\WINDOWS\\system32\\sfc_os.dll: found to be modified. But it could not be repaired: it "
                              "could not be moved aside (error 32: another program has it open)."},
                             1},
                    HeldCase{"NotShared", "", kProtectionCheckImpossible,
                             {"C:\\WINDOWS\\system32\\sfc_os.dll: (WARNING: not checked for the worm's change, it could "
                              "not be read (error 32: another program has it open))"},
                             0}),
    [](const testing::TestParamInfo<HeldCase>& info) { return info.param.name; });

struct RepairCase {
    const char* name;
    nlohmann::json windows;
    const char* systemDirectory;
    const char* library;
};

void PrintTo(const RepairCase& c, std::ostream* out) { *out << c.name; }

class PatchedLibrary : public FileProtectionRepair, public testing::WithParamInterface<RepairCase> {};

TEST_P(PatchedLibrary, IsRepairedAndTheWormsCopyParkedForDeletion) {
    const RepairCase& c = GetParam();
    Library library = Start(c.windows, c.systemDirectory, c.library, Patched());
    std::set<std::string> before = FilesOnC(machine_);

    EXPECT_EQ(RepairFileProtectionDll(), kProtectionRepaired);
    ExpectRepaired(library, before);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, PatchedLibrary,
    testing::Values(RepairCase{"Windows2000", {{"platform", "NT"}, {"major", 5}, {"minor", 0}}, "C:\\WINNT\\system32",
                               "sfc.dll"},
                    RepairCase{"WindowsXP", {{"platform", "NT"}, {"major", 5}, {"minor", 1}}, "C:\\WINDOWS\\system32",
                               "sfc_os.dll"},
                    RepairCase{"Windows2003", {{"platform", "NT"}, {"major", 5}, {"minor", 2}}, "C:\\WINDOWS\\system32",
                               "sfc_os.dll"}),
    [](const testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

// A run stopped after moving the library aside and before the repaired copy took its name leaves
// the parked library and perhaps a copy; the next run repairs from the parked library.
struct InterruptedCase {
    const char* name;
    bool withCopy;
    std::size_t copySize;  // how much of the repaired copy had reached the disk
};

void PrintTo(const InterruptedCase& c, std::ostream* out) { *out << c.name; }

class InterruptedRepair : public FileProtectionRepair, public testing::WithParamInterface<InterruptedCase> {};

TEST_P(InterruptedRepair, IsFinishedByTheNextRun) {
    Library library = StartXp(Patched());
    std::set<std::string> before = FilesOnC(machine_);
    fs::rename(machine_.HostPath(library.path), machine_.HostPath(library.path + ".vir"));
    if (GetParam().withCopy) {
        Bytes repaired = Repaired(library.bytes);
        repaired.resize(std::min(repaired.size(), GetParam().copySize));
        std::ofstream(machine_.HostPath(library.path + ".tmp"), std::ios::binary)
            .write(reinterpret_cast<const char*>(repaired.data()), static_cast<std::streamsize>(repaired.size()));
    }

    EXPECT_TRUE(FileProtectionRepairInterrupted());
    EXPECT_EQ(RepairFileProtectionDll(), kProtectionRepaired);
    ExpectRepaired(library, before);
    EXPECT_FALSE(FileProtectionRepairInterrupted());
}

INSTANTIATE_TEST_SUITE_P(Stops, InterruptedRepair,
                         testing::Values(InterruptedCase{"WithTheRepairedCopy", true, SIZE_MAX},
                                         InterruptedCase{"WithAPartOfTheCopy", true, 100},
                                         InterruptedCase{"WithoutACopy", false, 0}),
                         [](const testing::TestParamInfo<InterruptedCase>& info) { return info.param.name; });

// Entries that anyone may have put under the names the repair gives its files beside the library:
// the repair passes over each to the next free name and leaves it as it was.
enum class Planted { Folder, ReadOnlyFile, LinkOut };

struct PlantedCase {
    const char* name;
    std::vector<std::pair<std::string, Planted>> entries;  // suffixes after the library's name
    std::string parkedSuffix;                               // where the worm's copy is parked
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

class PlantedNamesBesideTheLibrary : public FileProtectionRepair, public testing::WithParamInterface<PlantedCase> {
protected:
    test::TempFolder outside_;
};

TEST_P(PlantedNamesBesideTheLibrary, DoNotStopTheRepair) {
    const std::string library = "C:\\WINDOWS\\system32\\sfc_os.dll";
    const fs::path outsideFile = outside_.Path() / "kept.txt";
    std::ofstream(outsideFile) << "outside";
    for (const auto& [suffix, kind] : GetParam().entries) {
        if (kind == Planted::Folder) machine_.AddFiles("dir " + library + suffix + "\n");
        if (kind == Planted::ReadOnlyFile) machine_.AddFiles("file " + library + suffix + " text=\"planted\" attributes=RA\n");
    }
    Library patched = StartXp(Patched());
    for (const auto& [suffix, kind] : GetParam().entries)
        if (kind == Planted::LinkOut) fs::create_symlink(outsideFile, machine_.HostPath(library + suffix));
    std::set<std::string> before = FilesOnC(machine_);

    EXPECT_EQ(RepairFileProtectionDll(), kProtectionRepaired);
    ExpectRepaired(patched, before, GetParam().parkedSuffix);
    EXPECT_EQ(RemovalCounters.UnrepairedFiles, 0);
    for (const auto& [suffix, kind] : GetParam().entries) {
        const fs::path entry = machine_.HostPath(library + suffix);
        if (kind == Planted::Folder) EXPECT_TRUE(fs::is_directory(fs::symlink_status(entry))) << suffix;
        if (kind == Planted::ReadOnlyFile) EXPECT_EQ(test::ReadFileText(entry), "planted") << suffix;
        if (kind == Planted::LinkOut) EXPECT_EQ(fs::read_symlink(entry), outsideFile) << suffix;
    }
    EXPECT_EQ(test::ReadFileText(outsideFile), "outside");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PlantedNamesBesideTheLibrary,
    testing::Values(PlantedCase{"FolderAtTheTemporaryName", {{".tmp", Planted::Folder}}, ".vir"},
                    PlantedCase{"ReadOnlyFileAtTheTemporaryName", {{".tmp", Planted::ReadOnlyFile}}, ".vir"},
                    PlantedCase{"LinkAtTheTemporaryName", {{".tmp", Planted::LinkOut}}, ".vir"},
                    PlantedCase{"SeveralTemporaryNamesTaken",
                                {{".tmp", Planted::Folder}, {".tmp1", Planted::LinkOut}, {".tmp2", Planted::ReadOnlyFile}},
                                ".vir"},
                    PlantedCase{"FolderAtTheParkedName", {{".vir", Planted::Folder}}, ".vir1"},
                    PlantedCase{"LinkAtTheParkedName", {{".vir", Planted::LinkOut}}, ".vir1"}),
    [](const testing::TestParamInfo<PlantedCase>& info) { return info.param.name; });

TEST_F(FileProtectionRepair, AnUntouchedLibraryIsNoInterruptedRepair) {
    StartXp(Patched());
    EXPECT_FALSE(FileProtectionRepairInterrupted());
}

}  // namespace
