// The removal run as the main window drives it, in this process, on a test machine.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "app/Log.h"
#include "app/Outcome.h"
#include "app/RemovalApp.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "resources/version.h"
#include "support/TestMachine.h"
#include "win32/image.h"

namespace {

const std::string kCaption = "Mendrix Tolvane Removal Tool 1.0.3";

// Answers the terminal dialogs (licence, main window) from a script.
class ScriptedInput {
public:
    explicit ScriptedInput(const std::string& text) : input_(text), previous_(std::cin.rdbuf(input_.rdbuf())) {}
    ~ScriptedInput() {
        std::cin.rdbuf(previous_);
        std::cin.clear();
    }

private:
    std::istringstream input_;
    std::streambuf* previous_;
};

void GiveProgramVersion() {
    win32::SetModuleVersionResource({{{0x0409, 0x04B0}},
                                     {{"040904b0\\ProductName", MENDRIX_PRODUCT_NAME},
                                      {"040904b0\\ProductVersion", MENDRIX_VERSION_TEXT}}});
}

// Runs the program's application object on `machine` with `commandLine`, answering its terminal
// dialogs with `input` ("a" accepts the licence, "s" presses Start).
void RunOn(test::TestMachine& machine, const std::string& commandLine, const std::string& input) {
    machine.Open();
    win32::SetCommandLine("mendrix " + commandLine);
    GiveProgramVersion();
    ScriptedInput scripted(input);
    CRemovalApp application;
    EXPECT_EQ(RunApplication(), 0);
}

std::vector<nlohmann::json> Boxes(const test::TestMachine& machine) {
    std::vector<nlohmann::json> boxes;
    for (const auto& event : machine.Journal())
        if (event["event"] == "MessageBox") boxes.push_back(event);
    return boxes;
}

std::string LogOf(const test::TestMachine& machine) {
    return test::ReadFileText(machine.HostPath("C:\\Kestrom.log"));
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(RunDriver, WrongBootModeInSilentModeEndsWithoutBoxOrLog) {
    ThreatDefinition normalOnly = TolvaneDefinition();
    normalOnly.RequiredBootMode = 0;
    ScopedThreatDefinition scope(normalOnly);
    test::TestMachine machine;
    machine.Description()["bootMode"] = 2;
    RunOn(machine, "/S", "");
    EXPECT_TRUE(Boxes(machine).empty());
    EXPECT_FALSE(std::filesystem::exists(machine.HostPath("C:\\Kestrom.log")));
}

TEST(RunDriver, WrongBootModeInteractiveNamesTheRequiredMode) {
    const char* sentences[] = {" must be executed from NORMAL boot mode only.\n",
                               " must be executed from SAFE boot mode only.\n",
                               " must be executed from SAFE WITH NETWORK boot mode only.\n"};
    const int currentMode[] = {1, 0, 1};
    for (int required = 0; required < 3; ++required) {
        ThreatDefinition definition = TolvaneDefinition();
        definition.RequiredBootMode = required;
        ScopedThreatDefinition scope(definition);
        test::TestMachine machine;
        machine.Description()["bootMode"] = currentMode[required];
        RunOn(machine, "", "a\ns\n");
        auto boxes = Boxes(machine);
        ASSERT_EQ(boxes.size(), 1u) << "required " << required;
        EXPECT_EQ(boxes[0]["text"], kCaption + sentences[required]);
        EXPECT_EQ(boxes[0]["icon"], "warning");
        EXPECT_EQ(boxes[0]["caption"], "unit_tests");
        EXPECT_FALSE(std::filesystem::exists(machine.HostPath("C:\\Kestrom.log")));
    }
}

TEST(RunDriver, APostedStartAfterASilentRunDoesNothing) {
    test::TestMachine machine;
    RunOn(machine, "/SILENT /START", "");
    std::string log = LogOf(machine);
    EXPECT_EQ(Occurrences(log, "has not been found"), 1u) << log;
    EXPECT_EQ(Occurrences(log, kCaption), 1u) << log;
}

class SystemRestore : public testing::Test {
protected:
    void Run(const char* value, const char* answer) {
        machine_.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 90}};
        machine_.Description()["windowsDirectory"] = "C:\\WINDOWS";
        if (answer != nullptr)
            machine_.Description()["messageBoxAnswers"] = {{{"text", "System Restore option is currently enabled"},
                                                            {"answer", answer}}};
        machine_.AddRegistry(std::string("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\VxD\\VxDMon]\n"
                                         "\"SystemRestore\"=\"") +
                             value + "\"\n");
        RunOn(machine_, "", "a\ns\n");
    }

    test::TestMachine machine_;
};

TEST_F(SystemRestore, CancelAtThePromptEndsTheRunBeforeAnyPhase) {
    Run("Y", "Cancel");
    auto boxes = Boxes(machine_);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0]["text"].get<std::string>().starts_with(
        "The tool has detected that you are running Windows ME\nand the System Restore option is currently enabled."));
    EXPECT_EQ(boxes[0]["type"], 1);  // OK and Cancel, no icon
    EXPECT_EQ(LogOf(machine_), kCaption + "\r\n");
}

TEST_F(SystemRestore, OkAtThePromptRunsOnWithoutTheReminder) {
    Run("Y", "OK");
    auto boxes = Boxes(machine_);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1]["text"], "Tolvane has not been found on your computer.\n");
    EXPECT_EQ(boxes[1]["caption"], kCaption);
}

TEST_F(SystemRestore, SwitchedOffGivesNoPromptButTheReminderAfterTheSummary) {
    Run("N", nullptr);
    auto boxes = Boxes(machine_);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]["text"], "Tolvane has not been found on your computer.\n");
    EXPECT_TRUE(boxes[1]["text"].get<std::string>().find("System Restore option is currently disabled") !=
                std::string::npos);
    EXPECT_EQ(boxes[1]["icon"], "information");
}

TEST_F(SystemRestore, SilentRunsNeitherPromptNorRemind) {
    machine_.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 90}};
    machine_.AddRegistry(
        "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\VxD\\VxDMon]\n\"SystemRestore\"=\"Y\"\n");
    RunOn(machine_, "/S", "");
    EXPECT_TRUE(Boxes(machine_).empty());
    EXPECT_NE(LogOf(machine_).find("has not been found"), std::string::npos);
}

class SummaryTail : public testing::Test {
protected:
    void Open() {
        machine_.Open();
        GiveProgramVersion();
        AllocateRunBuffers();
        LogEnabled = 0;
    }

    test::TestMachine machine_;
};

TEST_F(SummaryTail, ACancelledScanShowsTheSummaryWithTheWarningIcon) {
    Open();
    CancelRequested = 1;
    SummaryText = "text\n";
    ShowSummaryTail(nullptr, MB_ICONINFORMATION);
    auto boxes = Boxes(machine_);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["icon"], "warning");
    EXPECT_EQ(boxes[0]["text"], "text\n");
}

TEST_F(SummaryTail, AdviceWithoutAnUnpatchedFileCheckIsShownInteractively) {
    ThreatDefinition advising = TolvaneDefinition();
    advising.AdviceText = "Install the update for your system.";
    ScopedThreatDefinition scope(advising);
    Open();
    ShowSummaryTail(nullptr, MB_ICONINFORMATION);
    auto boxes = Boxes(machine_);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1]["text"], "Install the update for your system.");
    EXPECT_EQ(boxes[1]["type"], MB_ICONWARNING);
}

TEST_F(SummaryTail, AdviceLinkIsOpenedOnYes) {
    ThreatDefinition advising = TolvaneDefinition();
    advising.AdviceText = "Read about the update?";
    advising.AdviceLink = "https://support.mendrix.example/update";
    ScopedThreatDefinition scope(advising);
    machine_.Description()["messageBoxAnswers"] = {{{"text", "Read about"}, {"answer", "Yes"}}};
    Open();
    ShowSummaryTail(nullptr, MB_ICONINFORMATION);
    bool opened = false;
    for (const auto& event : machine_.Journal())
        if (event["event"] == "ShellExecute") {
            opened = true;
            EXPECT_EQ(event["verb"], "open");
            EXPECT_EQ(event["file"], "https://support.mendrix.example/update");
            EXPECT_EQ(event["show"], 1);
        }
    EXPECT_TRUE(opened);
}

TEST_F(SummaryTail, SilentModeWritesItsNoteAndShowsNoAdvice) {
    ThreatDefinition advising = TolvaneDefinition();
    advising.AdviceText = "Install the update for your system.";
    ScopedThreatDefinition scope(advising);
    Open();
    SilentMode = 1;
    NoFileScan = 1;
    LogEnabled = 1;
    CreateLogFile("C:\\tail.log");
    ShowSummaryTail(nullptr, MB_ICONINFORMATION);
    CloseLogFile();
    EXPECT_TRUE(Boxes(machine_).empty());
    EXPECT_EQ(test::ReadFileText(machine_.HostPath("C:\\tail.log")),
              kCaption + "\r\n\r\nThe tool was executed in silent mode.\r\n\r\n\r\nNo files were scanned by the tool...\r\n");
}

}  // namespace
