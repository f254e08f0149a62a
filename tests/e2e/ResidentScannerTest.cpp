// The maker's resident scanner in whole runs on the sample machines: paused after the worm's
// processes are stopped and before the walk, resumed after the walk and before the users' hives
// are loaded for the registry passes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/ImageCopy.h"
#include "support/RunProgram.h"

namespace {

using test::ImageCopy;

// The journal's events, each as a short line: what happened and to what.
std::vector<std::string> RunEvents(const ImageCopy& image) {
    auto result = test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> events;
    std::ifstream file(image.Path() / "journal.jsonl");
    for (std::string line; std::getline(file, line);) {
        const nlohmann::json event = nlohmann::json::parse(line);
        const std::string kind = event["event"];
        if (kind == "LibraryCall")
            events.push_back("call " + event["entry"].get<std::string>());
        else if (kind == "DeviceIoControl")
            events.push_back("request " + event["input"].get<std::string>().substr(8, 8));
        else if (kind != "SuspendThread")
            events.push_back(kind);
    }
    return events;
}

TEST(ResidentScanner, InfectedXpPausesItThroughTheLibraryForTheWalkOnly) {
    ImageCopy image("infected-xp");
    EXPECT_EQ(RunEvents(image), (std::vector<std::string>{"TerminateProcess", "TerminateProcess", "LoadLibrary",
                                                          "call _vemlo4@0", "call _vemlo3@0", "FreeLibrary",
                                                          "RegLoadKey", "RegUnLoadKey", "ExitWindowsEx"}));
}

// Windows 2000 without the product's key: the driver is asked to pause (0x222AF3) and to resume
// (0x222AF7) through the channel.
TEST(ResidentScanner, Infected2000PausesItThroughTheDriver) {
    ImageCopy image("infected-2000");
    EXPECT_EQ(RunEvents(image),
              (std::vector<std::string>{"request f32a2200", "request f72a2200", "ExitWindowsEx"}));
}

}  // namespace
