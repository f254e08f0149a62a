// The gates of a run before any phase: the file functions it binds, and the rights gate, where on
// the NT family a process without an administrator's rights is refused; Windows 98 has no rights
// to check.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "e2e/ImageContents.h"
#include "e2e/ImageCopy.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ImageCopy;
using test::ReadFileText;
using test::RunProgram;

// The box text is compared whole and breaks its lines with a bare \n; the log breaks the same
// lines with \r\n, so the tests of the log spell them out again.
const char kRefusal[] =
    "You do not have Administrator rights to run the tool.\n"
    "Please contact your Network Administrator for more information.\n";

json Group(const char* sid, json attributes) { return {{"sid", sid}, {"attributes", attributes}}; }

// None of the elements is a name and value pair, so the library makes an array of three strings
// here and not an object.
const json kEnabled = {"mandatory", "enabledByDefault", "enabled"};

json UserToken() {
    // Groups become an array, as Group() returns whole objects; privileges are pairs and become
    // one object, which lets AdministratorToken() add members by name. S-1-5-32-545 is the
    // built-in Users group, and no administrators' group is among the five.
    return {{"groups",
             {Group("S-1-1-0", kEnabled), Group("S-1-5-32-545", kEnabled), Group("S-1-5-4", kEnabled),
              Group("S-1-5-11", kEnabled), Group("S-1-2-0", kEnabled)}},
            {"privileges", {{"SeChangeNotifyPrivilege", "enabled"}, {"SeShutdownPrivilege", "disabled"}}}};
}

// Built on UserToken(), so that the two tokens differ in nothing but the group and the two
// privileges added here.
json AdministratorToken() {
    json token = UserToken();
    // S-1-5-32-544 is the well-known SID of the built-in Administrators group.
    token["groups"].push_back(Group("S-1-5-32-544", {"mandatory", "enabledByDefault", "enabled", "owner"}));
    // A privilege listed as disabled is held but must be turned on before use; one that is not
    // listed cannot be turned on at all.
    token["privileges"]["SeDebugPrivilege"] = "disabled";
    // Held by every administrator of Windows XP; without it no user's hive can be loaded.
    token["privileges"]["SeRestorePrivilege"] = "disabled";
    return token;
}

// Call it before the run. The old text is read and parsed before the stream truncates the file,
// and the unnamed stream closes at the end of its statement, so the program that starts next finds
// the file complete. An entry already under the key is replaced, not merged.
void SetMachineEntry(const ImageCopy& image, const char* key, const json& value) {
    fs::path file = image.Path() / "machine.json";
    json document = json::parse(ReadFileText(file));
    document[key] = value;
    std::ofstream(file, std::ios::trunc) << document.dump(2);
}

void GiveToken(const ImageCopy& image, const json& token) { SetMachineEntry(image, "token", token); }

std::vector<json> MessageBoxes(const ImageCopy& image) { return test::JournalEvents(image, "MessageBox"); }

std::string LogOf(const ImageCopy& image) { return ReadFileText(image.Path() / "C" / "Kestrom.log"); }

// An interactive run whose summary box reports the outcome, not the refusal.
void ExpectRunPastTheGate(const ImageCopy& image) {
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir()}, "a\ns\n");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    auto boxes = MessageBoxes(image);
    // Leaves this helper before boxes[0] would be read from an empty list; the calling test goes
    // on.
    ASSERT_FALSE(boxes.empty()) << result.output;
    std::string summary = boxes[0]["text"];
    EXPECT_EQ(summary.find("Administrator rights"), std::string::npos) << summary;
    // The missing refusal text alone would also pass for some unrelated box, so the threat's name
    // must be in it too.
    EXPECT_NE(summary.find("Tolvane"), std::string::npos) << summary;
    EXPECT_NE(boxes[0]["icon"], "error") << summary;
}

// A Windows whose KERNEL32 lacks a function of the run's table ends the run after the header:
// no phase, no summary box, nothing changed.
TEST(ApiBinding, AMissingFileFunctionEndsTheRunBeforeAnyPhase) {
    ImageCopy image("infected-xp");
    // The braces make a JSON array with one name, not a bare string.
    SetMachineEntry(image, "missingFunctions", {"FindFirstFileW"});
    auto before = test::ContentsOf(image.Path());
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir()}, "a\ns\n");
    // The exit code stays 0 although the run ended early; the log below is what tells the two
    // apart.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(MessageBoxes(image).empty()) << result.output;
    EXPECT_EQ(LogOf(image), "Mendrix Tolvane Removal Tool 1.0.3\r\n\r\nLoading APIs fails.\r\n");
    EXPECT_EQ(test::ContentsOf(image.Path()), before);
}

// The contents are noted after the token is set, so the edit of machine.json does not count as a
// change. Exactly one box may appear: the refusal must not be followed by a summary.
TEST(RightsGate, APlainUserOnWindowsXpIsRefusedAndNothingIsTouched) {
    ImageCopy image("infected-xp");
    GiveToken(image, UserToken());
    auto before = test::ContentsOf(image.Path());
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir()}, "a\ns\n");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    auto boxes = MessageBoxes(image);
    ASSERT_EQ(boxes.size(), 1u) << result.output;
    EXPECT_EQ(boxes[0]["text"], kRefusal);
    EXPECT_EQ(boxes[0]["icon"], "error");
    EXPECT_EQ(LogOf(image),
              "Mendrix Tolvane Removal Tool 1.0.3\r\n"
              "You do not have Administrator rights to run the tool.\r\n"
              "Please contact your Network Administrator for more information.\r\n");
    EXPECT_EQ(test::ContentsOf(image.Path()), before);
}

// With /S the refusal goes to the log and no box is shown. The log ends with the silent mode line,
// which the interactive refusal above lacks, and the exit code is 0 here as well.
TEST(RightsGate, ASilentRunOfAPlainUserLogsTheRefusal) {
    ImageCopy image("infected-xp");
    GiveToken(image, UserToken());
    auto before = test::ContentsOf(image.Path());
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(LogOf(image),
              "Mendrix Tolvane Removal Tool 1.0.3\r\n"
              "You do not have Administrator rights to run the tool.\r\n"
              "Please contact your Network Administrator for more information.\r\n"
              "\r\n"
              "The tool was executed in silent mode.\r\n"
              "\r\n");
    EXPECT_TRUE(MessageBoxes(image).empty());
    EXPECT_EQ(test::ContentsOf(image.Path()), before);
}

// The counterpart of the refused user: the same token with the administrators' group and its
// privileges added gets through, so the mere presence of a token entry is not what refuses a run.
TEST(RightsGate, AnAdministratorOnWindowsXpGoesPastTheGate) {
    ImageCopy image("infected-xp");
    GiveToken(image, AdministratorToken());
    ExpectRunPastTheGate(image);
}

// The sample is used with its token as shipped. Other tests start from the same sample and count
// on it getting past the gate. A silent run shows no box, so the log is searched.
TEST(RightsGate, TheSampleMachineRunsAsItsAdministrator) {
    ImageCopy image("infected-xp");
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(LogOf(image).find("Administrator rights"), std::string::npos) << LogOf(image);
}

// Windows 98 has no tokens: whatever machine.json says of one, the run is not refused.
TEST(RightsGate, Windows98HasNoRightsToCheck) {
    // Each token gets a fresh copy of the sample, so the second run does not start from a machine
    // that the first has already changed.
    for (const json& token : {UserToken(), AdministratorToken()}) {
        ImageCopy image("infected-98");
        GiveToken(image, token);
        ExpectRunPastTheGate(image);
    }
}

}  // namespace
