// Whole silent runs on the sample whose worm has also put its own account into Administrators
// and opened a share to everyone. A definition that names the account and asks for the shares to
// be secured leaves the machine clean, judged from the outside: machine.json's accounts and share
// descriptors, the share list in the SYSTEM hive, and the log. The shipped definition names
// nothing of the kind and leaves them as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/RemovalApp.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "e2e/ImageCopy.h"
#include "e2e/SampleHives.h"
#include "framework/Application.h"
#include "support/RunProgram.h"
#include "win32/image.h"

namespace {

using nlohmann::json;
using test::ImageCopy;

constexpr unsigned kFullControl = 0x1F01FF;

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

void RunInProcess(const ImageCopy& image, const char* commandLine) {
    ASSERT_EQ(win32::OpenMachineImage(image.Path()), "");
    ResetRemovalState();
    win32::SetCommandLine(commandLine);
    {
        CRemovalApp application;
        EXPECT_EQ(RunApplication(), 0);
    }
    EXPECT_EQ(win32::CloseMachineImage(), "");
    ResetRemovalState();
}

TEST(PhasesSampleRun, ADefinitionThatNamesThemLeavesAccountsAndSharesClean) {
    ImageCopy image("infected-xp-phases");
    const GroupMemberRow members[] = {{u"Administrators", u"DESK7\\updsvc"}, {u"Users", u"updsvc"}, {nullptr, nullptr}};
    const WCHAR* const accounts[] = {u"updsvc", nullptr};
    ThreatDefinition definition = TolvaneDefinition();
    definition.GroupMemberTable = members;
    definition.AccountTable = accounts;
    definition.FixSharesDefault = 1;
    definition.DelAdminAllowed = 1;
    ScopedThreatDefinition scoped(definition);

    RunInProcess(image, "mendrix /S /DELADMIN");

    const std::vector<std::string> log = RunLog(image);
    EXPECT_TRUE(Logged(log, "The member \"DESK7\\updsvc\" was removed from the local group \"Administrators\"."));
    EXPECT_TRUE(Logged(log, "The member \"updsvc\" was removed from the local group \"Users\"."));
    EXPECT_TRUE(Logged(log, "The account \"updsvc\" has been disabled."));
    EXPECT_TRUE(Logged(log, "The number of shares found: 2"));
    EXPECT_TRUE(Logged(log, "The number of shares secured for administrator use only: 1"));
    EXPECT_TRUE(Logged(log, "The number of group members removed: 2"));
    EXPECT_TRUE(Logged(log, "The number of accounts disabled: 1"));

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

TEST(PhasesSampleRun, TheShippedDefinitionLeavesAccountsAndSharesAlone) {
    ImageCopy image("infected-xp-phases");
    const std::string before = test::ReadFileText(image.Path() / "machine.json");

    auto result = test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S", "/DELADMIN"});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    EXPECT_EQ(test::ReadFileText(image.Path() / "machine.json"), before);
    const std::vector<std::string> log = RunLog(image);
    EXPECT_FALSE(std::any_of(log.begin(), log.end(),
                             [](const std::string& line) { return line.starts_with("The number of shares"); }));
    EXPECT_TRUE(test::JournalEvents(image, "NetShareSetInfo").empty());
    EXPECT_TRUE(test::JournalEvents(image, "NetShareDel").empty());
}

}  // namespace
