// The program as a user starts it: on a machine image, silent or interactive, one at a time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "e2e/ImageCopy.h"
#include "e2e/InProcessRun.h"
#include "support/RunProgram.h"

namespace {

using test::ImageCopy;
using test::ReadFileText;
using test::RunProgram;

std::vector<nlohmann::json> Journal(const ImageCopy& image) {
    std::vector<nlohmann::json> events;
    std::ifstream file(image.Path() / "journal.jsonl");
    for (std::string line; std::getline(file, line);) events.push_back(nlohmann::json::parse(line));
    return events;
}

std::vector<nlohmann::json> MessageBoxes(const ImageCopy& image) {
    std::vector<nlohmann::json> boxes;
    for (const auto& event : Journal(image))
        if (event["event"] == "MessageBox") boxes.push_back(event);
    return boxes;
}

TEST(SilentRun, OnACleanMachineLogsTheNotFoundOutcome) {
    ImageCopy image("clean-xp");
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::filesystem::path log = image.Path() / "C" / "Kestrom.log";
    EXPECT_NE(result.output.find("the log was written to " + log.string()), std::string::npos) << result.output;
    EXPECT_EQ(ReadFileText(log),
              "Mendrix Tolvane Removal Tool 1.0.3\r\n"
              "\r\n"
              "Tolvane has not been found on your computer.\r\n"
              "\r\n"
              "The tool was executed in silent mode.\r\n"
              "\r\n");
    EXPECT_TRUE(MessageBoxes(image).empty());
}

TEST(SilentRun, LogPathWithAnEnvironmentVariable) {
    ImageCopy image("clean-xp");
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/s", "/log=%TEMP%\\scan.log", "/NOFILESCAN"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::string log = ReadFileText(image.Path() / "C" / "WINDOWS" / "TEMP" / "SCAN.LOG");
    EXPECT_TRUE(log.starts_with("Mendrix Tolvane Removal Tool 1.0.3\r\n")) << log;
    EXPECT_NE(log.find("\r\nNo files were scanned by the tool...\r\n"), std::string::npos) << log;
}

TEST(SilentRun, ALogThatCannotBeCreatedDoesNotStopTheRun) {
    ImageCopy image("clean-xp");
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S", "/LOG=C:\\NOFOLDER\\x.log"});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_EQ(result.output.find("the log was written"), std::string::npos);
    EXPECT_NE(result.output.find("mendrix: the log C:\\NOFOLDER\\X.LOG could not be created (Windows error 3); the run "
                                 "went on without it. Give /LOG= a file in a folder of the machine that exists"),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(std::filesystem::exists(image.Path() / "C" / "NOFOLDER"));
}

TEST(InteractiveRun, SummaryBoxStartsWithTheLogFailure) {
    ImageCopy image("clean-xp");
    // Accept the licence, then press Start.
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/LOG=C:\\NOFOLDER\\x.log"}, "a\ns\n");
    EXPECT_EQ(result.exitCode, 2) << result.output;
    auto boxes = MessageBoxes(image);
    ASSERT_EQ(boxes.size(), 1u) << result.output;
    EXPECT_EQ(boxes[0]["text"],
              "The log file could not be created.\nTolvane has not been found on your computer.\n");
    EXPECT_EQ(boxes[0]["caption"], "Mendrix Tolvane Removal Tool 1.0.3");
    EXPECT_EQ(boxes[0]["icon"], "information");
}

TEST(InteractiveRun, DecliningTheLicenceEndsTheProgramAtOnce) {
    ImageCopy image("clean-xp");
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir()}, "d\n");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Mendrix Tolvane Removal Tool 1.0.3 EULA"), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(image.Path() / "C" / "Kestrom.log"));
    auto journal = Journal(image);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back()["event"], "ExitProcess");
}

TEST(InteractiveRun, HelpIsShownAfterTheLicenceButNotInSilentMode) {
    ImageCopy image("clean-xp");
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/?"}, "a\nc\n");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    auto boxes = MessageBoxes(image);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0]["text"].get<std::string>().starts_with(
        "The following command-line switches are available in this tool:\n\n   /HELP, /H, /? - Displays this help"));
    EXPECT_EQ(boxes[0]["caption"], "mendrix");
    // Closing the window before a run ends the program without a log.
    EXPECT_FALSE(std::filesystem::exists(image.Path() / "C" / "Kestrom.log"));

    ImageCopy silent("clean-xp");
    RunProgram(MENDRIX_BINARY, {"--machine", silent.Dir(), "/HELP", "/SILENT"});
    EXPECT_TRUE(MessageBoxes(silent).empty());
    EXPECT_TRUE(std::filesystem::exists(silent.Path() / "C" / "Kestrom.log"));
}

TEST(InteractiveRun, StartSwitchRunsWithoutThePressOfStart) {
    ImageCopy image("clean-xp");
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/START"}, "a\n");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(ReadFileText(image.Path() / "C" / "Kestrom.log").starts_with("Mendrix Tolvane Removal Tool 1.0.3\r\n"));
}

TEST(SingleInstance, ASecondProgramOnTheSameMachineEndsAtOnce) {
    ImageCopy image("clean-xp");
    test::BackgroundProgram first(MENDRIX_BINARY, {"--machine", image.Dir()});
    ASSERT_TRUE(first.WaitForOutput("I Accept"));
    for (const char* silent : {"", "/S"}) {
        std::vector<std::string> arguments{"--machine", image.Dir()};
        if (*silent) arguments.push_back(silent);
        auto second = RunProgram(MENDRIX_BINARY, arguments);
        // The box is the program's own; standard error and the exit code tell a script what to do.
        EXPECT_EQ(second.exitCode, 2);
        EXPECT_NE(second.output.find("Only one Mendrix running at a time please, exiting!"), std::string::npos)
            << second.output;
        EXPECT_NE(second.output.find("mendrix: nothing was done: another run of mendrix is working on this machine. "
                                     "Wait for it to end, then run mendrix again."),
                  std::string::npos)
            << second.output;
    }
    first.Finish("d\n");
    auto boxes = MessageBoxes(image);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]["icon"], "warning");
    EXPECT_EQ(boxes[0]["caption"], "Error");

    // Once the first has ended, the next one runs.
    auto third = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S"});
    EXPECT_EQ(third.output.find("Only one"), std::string::npos) << third.output;
    EXPECT_TRUE(std::filesystem::exists(image.Path() / "C" / "Kestrom.log"));
}

TEST(SingleInstance, OtherMachinesAreNotBlocked) {
    ImageCopy image("clean-xp");
    ImageCopy other("clean-xp");
    test::BackgroundProgram first(MENDRIX_BINARY, {"--machine", image.Dir()});
    ASSERT_TRUE(first.WaitForOutput("I Accept"));
    auto second = RunProgram(MENDRIX_BINARY, {"--machine", other.Dir(), "/S"});
    EXPECT_EQ(second.output.find("Only one"), std::string::npos) << second.output;
    first.Finish("d\n");
}

struct RefusedRun {
    const char* switches;
    int exitCode;
};

void PrintTo(const RefusedRun& c, std::ostream* out) { *out << c.switches; }

class WhileAnotherRunHoldsTheMachine : public testing::TestWithParam<RefusedRun> {};

// A run that must answer with its exit code (/DETECT, /RESTORE=) has neither found nor restored
// anything, and the report asked for says that the run was refused, not that the machine is clean.
TEST_P(WhileAnotherRunHoldsTheMachine, TheRunExitsWithItsCodeAndReportsTheRefusal) {
    ImageCopy image("clean-xp");
    const int held = ::open(image.Dir().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string commandLine = std::string("mendrix /S /REPORT=C:\\R.JSON ") + GetParam().switches;
    test::RunInProcess(image, commandLine.c_str(), GetParam().exitCode);
    ::close(held);

    EXPECT_FALSE(std::filesystem::exists(image.Path() / "C" / "Kestrom.log"));
    const std::filesystem::path reportFile = image.Path() / "C" / "R.JSON";
    const auto checked = RunProgram(REPORT_CHECKER, {REPORT_SCHEMA, reportFile.string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    const auto report = nlohmann::json::parse(ReadFileText(reportFile), nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["outcome"], "refused");
    EXPECT_EQ(report["refusal"], "another run in progress");
    EXPECT_TRUE(report["actions"].empty());
}

INSTANTIATE_TEST_SUITE_P(Switches, WhileAnotherRunHoldsTheMachine,
                         testing::Values(RefusedRun{"/DETECT", 2}, RefusedRun{"/RESTORE=ALL", 2},
                                         RefusedRun{"/RESTORE=3 /QUARANTINE=C:\\KEPT", 2},
                                         RefusedRun{"", 0}));

}  // namespace
