// Which way the maker's resident scanner is reached, judged by what its library and driver were
// asked: the library when it loads with both entry points, otherwise the NT driver or the Windows
// 9x device, whatever the registry holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "protection/ProductMachine.h"
#include "protection/ResidentProtection.h"

namespace {

using Requests = std::vector<std::string>;

const Requests kThroughDriver = {"driver 222af3", "driver 222af7"};
const Requests kThroughDevice = {"device 15", "device 16"};
const Requests kThroughLibrary = {"load", "call _vemlo4@0", "call _vemlo3@0", "free"};
const std::vector<std::string> kBothEntries = {"_vemlo3@0", "_vemlo4@0"};

std::string RegText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return quoted + "\"";
}

struct ProductCase {
    const char* name;
    bool windows98;
    const char* valueName;  // null: no installation key
    std::string valueData;  // as a .reg file writes it
    std::vector<std::string> exports;  // empty: no library in the image
    Requests expected;
};

void PrintTo(const ProductCase& c, std::ostream* out) { *out << c.name; }

class ResidentScannerWay : public testing::TestWithParam<ProductCase> {};

TEST_P(ResidentScannerWay, IsPausedAndResumedThroughTheFirstWayThatWorks) {
    const ProductCase& c = GetParam();
    test::TestMachine machine;
    if (c.windows98) test::MakeWindows98(machine);
    if (c.valueName != nullptr) test::AddInstallationValue(machine, c.valueName, c.valueData);
    if (!c.exports.empty()) test::AddProductLibrary(machine, c.exports);
    test::AddProductDriver(machine);
    machine.Open();

    LoadResidentProtection();
    PauseResidentProtection();
    ResumeResidentProtection();
    UnloadResidentProtection();

    EXPECT_EQ(test::ProductRequests(machine), c.expected);
}

const std::string kDirectory = RegText(test::kProductDirectory);

INSTANTIATE_TEST_SUITE_P(
    Product, ResidentScannerWay,
    testing::Values(
        ProductCase{"NoKeyOnNtTriesTheDriver", false, nullptr, "", kBothEntries, kThroughDriver},
        ProductCase{"NoKeyOnWindows98TriesTheDevice", true, nullptr, "", kBothEntries, kThroughDevice},
        ProductCase{"NumberValue", false, "OBRISNT", "dword:00000001", kBothEntries, kThroughDriver},
        ProductCase{"BinaryValueHoldingAPath", false, "OBRISNT", "hex:43,3a,5c,00", kBothEntries, kThroughDriver},
        ProductCase{"LibraryReadyOnNt", false, "OBRISNT", kDirectory, kBothEntries, kThroughLibrary},
        ProductCase{"LibraryReadyOnWindows98", true, "OBRIS95", kDirectory, kBothEntries, kThroughLibrary},
        ProductCase{"DirectoryWithItsBackslash", false, "OBRISNT", RegText(std::string(test::kProductDirectory) + "\\"),
                    kBothEntries, kThroughLibrary},
        ProductCase{"OnlyTheOtherFamilysValue", true, "OBRISNT", kDirectory, kBothEntries, kThroughDevice},
        ProductCase{"LibraryWithoutResume", false, "OBRISNT", kDirectory, {"_vemlo4@0"},
                    {"load", "free", "driver 222af3", "driver 222af7"}},
        ProductCase{"LibraryWithoutPause", true, "OBRIS95", kDirectory, {"_vemlo3@0", "_vemlo9@8"},
                    {"load", "free", "device 15", "device 16"}},
        ProductCase{"NoLibraryInTheDirectory", false, "OBRISNT", RegText("C:\\Program Files\\Other"), kBothEntries,
                    kThroughDriver},
        // With the library's name the path would not fit the 260 characters of a path.
        ProductCase{"DirectoryTooLongForTheName", false, "OBRISNT", RegText("C:\\" + std::string(250, 'd')),
                    kBothEntries, kThroughDriver},
        ProductCase{"DirectoryLongerThanTheBuffer", false, "OBRISNT", RegText("C:\\" + std::string(400, 'd')),
                    kBothEntries, kThroughDriver}),
    [](const testing::TestParamInfo<ProductCase>& info) { return info.param.name; });

// A library that the threat replaced by a link is never loaded through it.
TEST(ResidentLibrary, ALinkInItsPlaceIsNotLoaded) {
    test::TestMachine machine;
    test::AddInstallationValue(machine, "OBRISNT", RegText(test::kProductDirectory));
    test::AddProductLibrary(machine, kBothEntries);
    test::AddProductDriver(machine);
    machine.Build();
    const std::filesystem::path library = machine.Image() / "C" / "Program Files" / "Zelquor" / "Obris" / "VORPEL32.DLL";
    std::filesystem::remove(library);
    std::filesystem::create_symlink("/bin/sh", library);
    machine.Open();

    LoadResidentProtection();
    PauseResidentProtection();
    ResumeResidentProtection();
    UnloadResidentProtection();

    EXPECT_EQ(test::ProductRequests(machine), kThroughDriver);
}

// Without the product nothing answers, and nothing of it shows.
TEST(ResidentLibrary, AMachineWithoutTheProductIsLeftAsItWas) {
    test::TestMachine machine;
    machine.Open();
    LoadResidentProtection();
    PauseResidentProtection();
    ResumeResidentProtection();
    UnloadResidentProtection();
    EXPECT_TRUE(test::ProductRequests(machine).empty());
}

}  // namespace
