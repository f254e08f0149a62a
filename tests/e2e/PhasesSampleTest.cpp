// Whole silent runs on the sample whose worm also left folders, a COM class, a web page with its
// piece planted in it, its own account in Administrators and a share open to everyone. A
// definition that fills every table of these phases leaves the machine clean, judged from the
// outside: the image's files, its hives read with hivex, machine.json's accounts and share
// descriptors, and the log. The shipped definition names none of it and leaves it as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "definition/ThreatDefinition.h"
#include "e2e/ImageCopy.h"
#include "e2e/InProcessRun.h"
#include "e2e/SampleHives.h"
#include "support/FilledDefinition.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ImageCopy;

constexpr unsigned kFullControl = 0x1F01FF;
const char kHook[] = "{7D1C2A40-5E3B-4F61-9A27-0B8C4D6E1F93}";
const char kShell[] = "{3A6F0E21-8B4C-4D75-A1E9-52C7B0D4F618}";
const char kApproved[] = "\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const char kHelperObjects[] = "\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";

bool Logged(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

std::vector<std::string> RunLog(const ImageCopy& image) {
    return test::LogLines(test::ReadFileText(image.Path() / "C" / "Kestrom.log"));
}

json Described(const ImageCopy& image) { return json::parse(test::ReadFileText(image.Path() / "machine.json")); }

json Entry(const json& description, const char* list, const std::string& name) {
    for (const json& entry : description[list])
        if (entry["name"] == name) return entry;
    return nullptr;
}

test::StoredPlace ShareValue(const ImageCopy& image, const char* share) {
    return {image.Path() / "C" / "WINDOWS" / "system32" / "config" / "SYSTEM",
            "\\ControlSet001\\Services\\lanmanserver\\Shares", share};
}

TEST(PhasesSampleRun, ADefinitionThatFillsEveryTableLeavesTheMachineClean) {
    ImageCopy image("infected-xp-phases");
    const ThreatDefinition definition = test::FilledDefinition();
    ScopedThreatDefinition scoped(definition);

    test::RunInProcess(image, "mendrix /S /DELADMIN /REPORT=C:\\PHASES.JSON");

    const fs::path c = image.Path() / "C";
    EXPECT_FALSE(fs::exists(c / "WINDOWS" / "tolvcache"));
    EXPECT_FALSE(fs::exists(c / "WINDOWS" / "system32" / "tolvspool"));
    EXPECT_FALSE(fs::exists(c / "Program Files" / "Tolvane"));
    EXPECT_TRUE(fs::exists(c / "Program Files" / "Backup Helper" / "helper.exe"));
    EXPECT_EQ(test::ReadFileText(c / "Inetpub" / "wwwroot" / "index.htm"), "<html><body>news</body></html>");

    const fs::path software = c / "WINDOWS" / "system32" / "config" / "SOFTWARE";
    EXPECT_FALSE(test::HiveHasKey(software, std::string("\\Classes\\CLSID\\") + kHook));
    EXPECT_TRUE(test::HiveHasKey(software, std::string("\\Classes\\CLSID\\") + kShell));
    EXPECT_FALSE(test::HiveHolds({software, kApproved, kHook}));
    EXPECT_TRUE(test::HiveHolds({software, kApproved, kShell}));
    EXPECT_FALSE(test::HiveHasKey(software, kHelperObjects + std::string(kHook)));
    for (const json& event : test::JournalEvents(image, "CreateProcess")) ADD_FAILURE() << event.dump();

    const std::vector<std::string> log = RunLog(image);
    EXPECT_TRUE(Logged(log, "C:\\Inetpub\\wwwroot\\index.htm: (repaired)"));
    EXPECT_TRUE(Logged(log, "directory C:\\Program Files\\Tolvane: (deleted)"));
    EXPECT_TRUE(Logged(log, "The member \"DESK7\\updsvc\" was removed from the local group \"Administrators\"."));
    EXPECT_TRUE(Logged(log, "The member \"updsvc\" was removed from the local group \"Users\"."));
    EXPECT_TRUE(Logged(log, "The account \"updsvc\" has been disabled."));
    EXPECT_TRUE(Logged(log, "The number of shares found: 2"));
    EXPECT_TRUE(Logged(log, "The number of shares secured for administrator use only: 1"));
    EXPECT_TRUE(Logged(log, "The number of group members removed: 2"));
    EXPECT_TRUE(Logged(log, "The number of accounts disabled: 1"));

    const auto checked = test::RunProgram(REPORT_CHECKER, {REPORT_SCHEMA, (c / "PHASES.JSON").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    const json report = json::parse(test::ReadFileText(c / "PHASES.JSON"));
    std::vector<std::string> reported;
    for (const json& action : report["actions"])
        if (action["kind"] == "directory" || action["kind"] == "account") {
            const json& object = action["object"];
            reported.push_back(action["kind"].get<std::string>() + " " +
                               object.value("path", object.value("name", std::string())) + " " +
                               action["result"].get<std::string>());
        }
    EXPECT_NE(std::find(reported.begin(), reported.end(), "directory C:\\Program Files\\Tolvane done"), reported.end());
    EXPECT_NE(std::find(reported.begin(), reported.end(), "account updsvc done"), reported.end());

    const json after = Described(image);
    EXPECT_EQ(Entry(after, "groups", "Administrators")["members"], json({"Administrator", "Rita"}));
    EXPECT_EQ(Entry(after, "groups", "Users")["members"], json({"Rita"}));
    EXPECT_EQ(Entry(after, "users", "updsvc")["disabled"], true);
    EXPECT_EQ(Entry(after, "users", "Rita")["disabled"], false);
    EXPECT_EQ(Entry(after, "shares", "UPDATES")["permissions"],
              json({{{"trustee", "Administrators"}, {"access", kFullControl}}}));
    EXPECT_EQ(Entry(after, "shares", "SharedDocs")["permissions"],
              json({{{"trustee", "Everyone"}, {"access", 0x1200A9}}}));
    EXPECT_EQ(after["administrativeShares"], json::array());
    EXPECT_TRUE(test::HiveHolds(ShareValue(image, "UPDATES")));
    EXPECT_TRUE(test::HiveHolds(ShareValue(image, "SharedDocs")));
}

TEST(PhasesSampleRun, TheShippedDefinitionLeavesAllOfItAlone) {
    ImageCopy image("infected-xp-phases");
    const std::string before = test::ReadFileText(image.Path() / "machine.json");

    auto result = test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S", "/DELADMIN"});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    EXPECT_EQ(test::ReadFileText(image.Path() / "machine.json"), before);
    const fs::path c = image.Path() / "C";
    EXPECT_TRUE(fs::exists(c / "WINDOWS" / "tolvcache" / "list.dat"));
    EXPECT_TRUE(fs::exists(c / "WINDOWS" / "system32" / "tolvspool"));
    EXPECT_TRUE(fs::exists(c / "Program Files" / "Tolvane" / "readme.txt"));
    EXPECT_NE(test::ReadFileText(c / "Inetpub" / "wwwroot" / "index.htm").find("<!--tolv:"), std::string::npos);
    EXPECT_TRUE(test::HiveHasKey(c / "WINDOWS" / "system32" / "config" / "SOFTWARE",
                                 std::string("\\Classes\\CLSID\\") + kHook));
    const std::vector<std::string> log = RunLog(image);
    EXPECT_FALSE(std::any_of(log.begin(), log.end(),
                             [](const std::string& line) { return line.starts_with("The number of shares"); }));
    EXPECT_TRUE(test::JournalEvents(image, "NetShareSetInfo").empty());
    EXPECT_TRUE(test::JournalEvents(image, "NetShareDel").empty());
}

}  // namespace
