// A silent run on the infected samples: the hosts file loses exactly the worm's lines, and the
// patched file-protection library is repaired with the worm's copy parked for the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/RemovalState.h"
#include "e2e/ImageCopy.h"
#include "support/PendingRenames.h"
#include "support/RunProgram.h"
#include "tools/mkmachine/Generators.h"
#include "win32/image.h"

namespace {

namespace fs = std::filesystem;

// The lines of `text`, each with its line feed (the last one may have none).
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

struct SampleCase {
    const char* name;
    const char* sample;
    const char* systemDirectory;  // as Windows names it
    const char* library;
    std::vector<std::string> wormLines;  // how each of the sample's worm lines begins
};

void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.name; }

fs::path HostPathIn(const fs::path& image, const std::string& windowsPath) {
    std::string relative = windowsPath.substr(3);
    for (char& c : relative)
        if (c == '\\') c = '/';
    return image / windowsPath.substr(0, 1) / relative;
}

class InfectedSample : public testing::TestWithParam<SampleCase> {};

TEST_P(InfectedSample, LosesTheWormsHostsLinesAndGetsItsLibraryRepaired) {
    const SampleCase& c = GetParam();
    test::ImageCopy image(c.sample);
    const std::string system = c.systemDirectory;
    const std::string hosts = system + "\\drivers\\etc\\hosts";
    const std::string library = system + "\\" + c.library;
    const std::string hostsBefore = test::ReadFileText(HostPathIn(image.Path(), hosts));
    const std::string libraryBefore = test::ReadFileText(HostPathIn(image.Path(), library));

    std::vector<std::string> kept;
    std::size_t removed = 0;
    for (const std::string& line : LinesOf(hostsBefore)) {
        bool worm = false;
        for (const std::string& beginning : c.wormLines) worm = worm || line.starts_with(beginning);
        if (worm) {
            ++removed;
        } else {
            kept.push_back(line);
        }
    }
    ASSERT_EQ(removed, c.wormLines.size()) << "each worm line of the sample is there once";

    auto result = test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    EXPECT_EQ(test::ReadFileText(HostPathIn(image.Path(), hosts)), Join(kept));
    const std::string log = test::ReadFileText(image.Path() / "C" / "Kestrom.log");
    EXPECT_NE(log.find("\r\n" + hosts + ": (repaired)\r\n\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\n" + library + ": found to be modified. \nRepaired file and flushed changes to disk\n\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("The number of repaired files: 2\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("The tool initiated a system reboot."), std::string::npos) << log;

    std::string repaired = libraryBefore;
    repaired[kFileProtectionCheckOffset] = static_cast<char>(0x8B);
    repaired[kFileProtectionCheckOffset + 1] = static_cast<char>(0xC6);
    EXPECT_EQ(test::ReadFileText(HostPathIn(image.Path(), library)), repaired);
    EXPECT_EQ(test::ReadFileText(HostPathIn(image.Path(), library + ".vir")), libraryBefore);
    EXPECT_FALSE(fs::exists(HostPathIn(image.Path(), library + ".tmp")));

    ResetRemovalState();
    ASSERT_EQ(win32::OpenMachineImage(image.Path()), "");
    const std::string parked = "\\??\\" + library + ".vir";
    std::vector<std::u16string> pending = test::PendingRenames();
    ASSERT_EQ(win32::CloseMachineImage(), "");
    const std::vector<std::u16string> parkedEntry = {std::u16string(parked.begin(), parked.end()), u""};
    EXPECT_NE(std::search(pending.begin(), pending.end(), parkedEntry.begin(), parkedEntry.end()), pending.end());
}

INSTANTIATE_TEST_SUITE_P(
    Samples, InfectedSample,
    testing::Values(SampleCase{"WindowsXP",
                               "infected-xp",
                               "C:\\WINDOWS\\system32",
                               "sfc_os.dll",
                               {"127.0.0.1 vorpel.example", "127.0.0.1 www.vorpel.example # keeps the updates away",
                                "  127.0.0.1\tupdate.vorpel.example", "127.0.0.1 WWW.KESTROM.EXAMPLE",
                                "127.0.0.1\tliveupdate.kestrom.example", "127.0.0.1 www.durnhelm.example alias000",
                                "127.0.0.1 windowsupdate.orvanta.example", "127.0.0.1 www.scanmyfile.example"}},
                    SampleCase{"Windows2000",
                               "infected-2000",
                               "C:\\WINNT\\system32",
                               "sfc.dll",
                               {"127.0.0.1 www.vorpel.example"}}),
    [](const testing::TestParamInfo<SampleCase>& info) { return info.param.name; });

// Where the run makes its copies, anyone may have put something first: no temporary folder, or a
// link in its place, and a folder or a link under the library's temporary name. The run still
// cleans the hosts file and repairs the library, and leaves those entries and what they point
// to as they were.
struct HostileSpotCase {
    const char* name;
    bool temporaryFolderLinked;  // otherwise it is missing
    bool copyNameLinked;         // otherwise a folder holds the name
};

void PrintTo(const HostileSpotCase& c, std::ostream* out) { *out << c.name; }

class HostileSpots : public testing::TestWithParam<HostileSpotCase> {};

TEST_P(HostileSpots, KeepNeitherTheHostsFileNorTheLibraryFromBeingRepaired) {
    const HostileSpotCase& c = GetParam();
    test::ImageCopy image("infected-xp");
    test::TempFolder outside;
    std::ofstream(outside.Path() / "kept.txt") << "outside";
    const std::string library = "C:\\WINDOWS\\system32\\sfc_os.dll";
    const std::string hosts = "C:\\WINDOWS\\system32\\drivers\\etc\\hosts";
    const std::string libraryBefore = test::ReadFileText(HostPathIn(image.Path(), library));
    const fs::path temporary = HostPathIn(image.Path(), "C:\\WINDOWS\\TEMP");
    fs::remove_all(temporary);
    if (c.temporaryFolderLinked) fs::create_directory_symlink(outside.Path(), temporary);
    const fs::path copyName = HostPathIn(image.Path(), library + ".tmp");
    if (c.copyNameLinked) {
        fs::create_symlink(outside.Path() / "kept.txt", copyName);
    } else {
        fs::create_directory(copyName);
    }

    auto result = test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S", "/NOSILENTREBOOT"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const std::string log = test::ReadFileText(image.Path() / "C" / "Kestrom.log");
    EXPECT_NE(log.find("\r\n" + hosts + ": (repaired)\r\n"), std::string::npos) << log;
    EXPECT_EQ(test::ReadFileText(HostPathIn(image.Path(), hosts)).find("vorpel"), std::string::npos);
    EXPECT_NE(log.find("\r\n" + library + ": found to be modified. \nRepaired file and flushed changes to disk\n\r\n"),
              std::string::npos)
        << log;
    std::string repaired = libraryBefore;
    repaired[kFileProtectionCheckOffset] = static_cast<char>(0x8B);
    repaired[kFileProtectionCheckOffset + 1] = static_cast<char>(0xC6);
    EXPECT_EQ(test::ReadFileText(HostPathIn(image.Path(), library)), repaired);
    EXPECT_NE(log.find("The Tolvane removal was successful."), std::string::npos) << log;

    EXPECT_EQ(fs::is_symlink(copyName), c.copyNameLinked);
    EXPECT_TRUE(fs::exists(fs::symlink_status(copyName)));
    EXPECT_EQ(fs::is_symlink(temporary), c.temporaryFolderLinked);
    std::vector<fs::path> outsideEntries;
    for (const auto& entry : fs::directory_iterator(outside.Path())) outsideEntries.push_back(entry.path().filename());
    EXPECT_EQ(outsideEntries, std::vector<fs::path>{"kept.txt"});
    EXPECT_EQ(test::ReadFileText(outside.Path() / "kept.txt"), "outside");
}

INSTANTIATE_TEST_SUITE_P(Places, HostileSpots,
                         testing::Values(HostileSpotCase{"NoTemporaryFolderAndAFolderAtTheCopysName", false, false},
                                         HostileSpotCase{"LinkedTemporaryFolderAndALinkAtTheCopysName", true, true}),
                         [](const testing::TestParamInfo<HostileSpotCase>& info) { return info.param.name; });

// The worm is gone but the last run stopped after moving the patched library aside: this run, which
// finds nothing else, still puts the repaired library under its name and parks the worm's copy.
TEST(InterruptedRepair, IsFinishedByARunThatFindsNoWorm) {
    test::ImageCopy infected("infected-xp");
    test::ImageCopy image("clean-xp");
    const std::string library = "C:\\WINDOWS\\system32\\sfc_os.dll";
    const std::string patched = test::ReadFileText(HostPathIn(infected.Path(), library));
    fs::remove(HostPathIn(image.Path(), library));
    std::ofstream(HostPathIn(image.Path(), library + ".vir"), std::ios::binary) << patched;

    auto result = test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S", "/NOSILENTREBOOT"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    std::string repaired = patched;
    repaired[kFileProtectionCheckOffset] = static_cast<char>(0x8B);
    repaired[kFileProtectionCheckOffset + 1] = static_cast<char>(0xC6);
    EXPECT_EQ(test::ReadFileText(HostPathIn(image.Path(), library)), repaired);
    EXPECT_EQ(test::ReadFileText(HostPathIn(image.Path(), library + ".vir")), patched);
    const std::string log = test::ReadFileText(image.Path() / "C" / "Kestrom.log");
    EXPECT_NE(log.find("\r\n" + library + ": found to be modified. \nRepaired file and flushed changes to disk\n\r\n"),
              std::string::npos)
        << log;
}

}  // namespace
