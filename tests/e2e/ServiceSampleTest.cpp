// Whole silent runs on the sample whose worm also runs as a service and whose helper process,
// which carries no signature, holds one of the worm's files open. With a definition that names
// the service and the helper, the run stops and deletes the service (its key leaves the SYSTEM
// hive), terminates the helper and deletes the held file at once; the shipped definition names
// neither, so the service keeps its key and the held file waits for the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "definition/ThreatDefinition.h"
#include "e2e/ImageCopy.h"
#include "e2e/InProcessRun.h"
#include "e2e/SampleHives.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using test::ImageCopy;

const char kHeldFile[] = "C:\\WINDOWS\\system32\\lmnla.dll";

bool Logged(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

std::vector<std::string> RunLog(const ImageCopy& image) {
    return test::LogLines(test::ReadFileText(image.Path() / "C" / "Kestrom.log"));
}

test::StoredPlace ServiceType(const ImageCopy& image, const char* service) {
    return {image.Path() / "C" / "WINDOWS" / "system32" / "config" / "SYSTEM",
            std::string("\\ControlSet001\\Services\\") + service, "Type"};
}

fs::path HeldFileOnHost(const ImageCopy& image) { return image.Path() / "C" / "WINDOWS" / "system32" / "lmnla.dll"; }

TEST(ServiceSampleRun, WithADefinitionNamingThemTheServiceGoesAndTheHeldFileIsDeletedNow) {
    ImageCopy image("infected-xp-service");
    ServiceRecord services[] = {{3, 1, "MSUPD", 0, nullptr}, {0, 0, nullptr, 0, nullptr}};
    FileHolderRow holders[] = {{"\\tvhelper.exe", 0}, {nullptr, 0}};
    ThreatDefinition definition = TolvaneDefinition();
    definition.ServiceTable = services;
    definition.FileHolderProcessTable = holders;
    ScopedThreatDefinition scoped(definition);

    test::RunInProcess(image, "mendrix /S");

    const std::vector<std::string> log = RunLog(image);
    ASSERT_GE(log.size(), 5u);
    // The stop pass comes first, the removal pass after the process phase's own blank line.
    EXPECT_EQ(log[1], "service: Microsoft Update Helper (stopped)");
    EXPECT_EQ(log[2], "");
    auto deleted = std::find(log.begin(), log.end(), "service: Microsoft Update Helper (deleted)");
    ASSERT_NE(deleted, log.end());
    EXPECT_EQ(*(deleted - 1), "");
    EXPECT_EQ(*(deleted + 1), "");
    EXPECT_TRUE(Logged(log, "process: tvhelper.exe (terminaed)"));
    EXPECT_TRUE(Logged(log, std::string(kHeldFile) + ": (deleted)"));
    EXPECT_TRUE(Logged(log, "The number of threat services terminated: 1"));
    EXPECT_TRUE(Logged(log, "The number of threat services removed: 1"));

    EXPECT_FALSE(test::HiveHolds(ServiceType(image, "msupd")));
    EXPECT_TRUE(test::HiveHolds(ServiceType(image, "SharedAccess")));
    EXPECT_FALSE(fs::exists(HeldFileOnHost(image)));
    std::vector<unsigned> terminated;
    for (const auto& event : test::JournalEvents(image, "TerminateProcess")) terminated.push_back(event["pid"]);
    EXPECT_NE(std::find(terminated.begin(), terminated.end(), 2540u), terminated.end());
    EXPECT_EQ(test::JournalEvents(image, "ControlService").size(), 1u);
    EXPECT_EQ(test::JournalEvents(image, "ServiceRemoved").size(), 1u);
}

TEST(ServiceSampleRun, TheShippedDefinitionLeavesTheServiceAlone) {
    ImageCopy image("infected-xp-service");
    auto result = test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S"});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    const std::vector<std::string> log = RunLog(image);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("service: "); }),
              0);
    EXPECT_TRUE(Logged(log, std::string(kHeldFile) + ": (will be deleted on next reboot)"));
    EXPECT_TRUE(test::HiveHolds(ServiceType(image, "msupd")));
    EXPECT_TRUE(fs::exists(HeldFileOnHost(image)));
    EXPECT_TRUE(test::JournalEvents(image, "ControlService").empty());
    EXPECT_TRUE(test::JournalEvents(image, "DeleteService").empty());
}

}  // namespace
