// Runs under /DETECT on the sample machines: nothing in the image changes, the exit code says
// what was found, a removal run afterwards acts on exactly what the detect run named, and the
// report of /REPORT= lists each found line as an action found.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/ImageContents.h"
#include "e2e/ImageCopy.h"
#include "e2e/SampleHives.h"
#include "support/RunProgram.h"

namespace {

using test::ImageCopy;

struct MendrixRun {
    int exitCode = -1;
    std::vector<std::string> log;
};

MendrixRun RunMendrix(const ImageCopy& image, std::vector<std::string> switches) {
    std::vector<std::string> arguments{"--machine", image.Dir()};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    auto result = test::RunProgram(MENDRIX_BINARY, arguments);
    return {result.exitCode, test::LogLines(test::ReadFileText(image.Path() / "C" / "Kestrom.log"))};
}

struct DetectReport {
    MendrixRun run;
    nlohmann::json report;
};

DetectReport RunDetectWithReport(const ImageCopy& image) {
    DetectReport detect{RunMendrix(image, {"/S", "/DETECT", "/REPORT=C:\\DETECT.JSON"}), {}};
    const auto reportFile = image.Path() / "C" / "DETECT.JSON";
    auto checked = test::RunProgram(REPORT_CHECKER, {REPORT_SCHEMA, reportFile.string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    detect.report = nlohmann::json::parse(test::ReadFileText(reportFile), nullptr, false);
    EXPECT_FALSE(detect.report.is_discarded());
    // What is left is the image as the run found it, if the run changed nothing.
    std::filesystem::remove(reportFile);
    return detect;
}

// The object a line acts on, without its outcome: "process: NAME", "PATH:", "registry: KEY: VALUE".
// Empty for lines that name no object.
std::string SubjectOf(const std::string& line, const std::vector<std::string>& outcomes) {
    for (const std::string& outcome : outcomes) {
        size_t at = line.find(outcome);
        if (at == std::string::npos) continue;
        return line.substr(0, at) + (outcome.starts_with(":") ? ":" : "");
    }
    return {};
}

std::vector<std::string> Subjects(const std::vector<std::string>& log, const std::vector<std::string>& outcomes) {
    std::vector<std::string> subjects;
    for (const std::string& line : log)
        if (std::string subject = SubjectOf(line, outcomes); !subject.empty()) subjects.push_back(subject);
    std::sort(subjects.begin(), subjects.end());
    return subjects;
}

const std::vector<std::string> kFoundOutcomes{": (found", " (found)"};
const std::vector<std::string> kRemovalOutcomes{": (deleted)",
                                                ": (will be deleted on next reboot)",
                                                ": (WARNING: delete failed)",
                                                ": (repaired)",
                                                ": found to be modified.",
                                                " (terminated)",
                                                " (suspended)",
                                                " (WARNING: can't be manipulated)",
                                                " (value deleted)",
                                                " (key deleted)",
                                                " (value set to",
                                                " (restored)"};

TEST(DetectRun, InfectedXpIsLeftByteForByteAsItWasAndTheExitCodeSaysFound) {
    ImageCopy image("infected-xp");
    const test::ImageContents before = test::ContentsOf(image.Path());
    const MendrixRun detect = RunMendrix(image, {"/S", "/DETECT"});

    EXPECT_EQ(detect.exitCode, 1);
    EXPECT_EQ(test::ContentsOf(image.Path()), before);
    // The journal holds what the run did that leaves no file; a run that changes nothing ends,
    // suspends and restarts nothing and registers no deletion.
    for (const char* effect : {"TerminateProcess", "TerminateThread", "SuspendThread", "ExitWindowsEx", "ControlService",
                               "DeleteService", "CreateProcess", "ShellExecute", "RegSetKeySecurity"})
        EXPECT_TRUE(test::JournalEvents(image, effect).empty()) << effect;
    const auto& log = detect.log;
    for (const char* line : {"process: msupd32.exe (found)", "C:\\WINDOWS\\system32\\msupd32.exe: (found)",
                             "C:\\WINDOWS\\system32\\qwe.bat: (found)",
                             "registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Ole: WINRUN (found)",
                             "C:\\WINDOWS\\system32\\sfc_os.dll: (found)", "Tolvane has been found on your computer."})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    EXPECT_NE(std::find(log.begin(), log.end(), "The number of threat files found: 19"), log.end());
}

TEST(DetectRun, ARemovalRunAfterItActsOnExactlyWhatItNamed) {
    ImageCopy image("infected-xp");
    const MendrixRun detect = RunMendrix(image, {"/S", "/DETECT"});
    const MendrixRun removal = RunMendrix(image, {"/S"});

    ASSERT_EQ(detect.exitCode, 1);
    EXPECT_EQ(removal.exitCode, 0);
    const std::vector<std::string> found = Subjects(detect.log, kFoundOutcomes);
    EXPECT_GT(found.size(), 90u);
    EXPECT_EQ(found, Subjects(removal.log, kRemovalOutcomes));
}

TEST(DetectRun, ACleanMachineExitsWithZeroAndNamesNothing) {
    ImageCopy image("clean-xp");
    const test::ImageContents before = test::ContentsOf(image.Path());
    const MendrixRun detect = RunMendrix(image, {"/S", "/DETECT"});

    EXPECT_EQ(detect.exitCode, 0);
    EXPECT_TRUE(Subjects(detect.log, kFoundOutcomes).empty());
    EXPECT_NE(std::find(detect.log.begin(), detect.log.end(), "Tolvane has not been found on your computer."),
              detect.log.end());
    EXPECT_EQ(test::ContentsOf(image.Path()), before);
}

TEST(DetectRun, TheReportListsEachFoundLineAsAnActionFoundInTheLogsOrder) {
    ImageCopy image("infected-xp");
    const test::ImageContents before = test::ContentsOf(image.Path());
    const DetectReport detect = RunDetectWithReport(image);

    ASSERT_EQ(detect.run.exitCode, 1);
    EXPECT_EQ(test::ContentsOf(image.Path()), before);
    EXPECT_EQ(detect.report["outcome"], "found");
    EXPECT_EQ(detect.report["options"]["detect"], true);
    EXPECT_EQ(detect.report["options"]["quarantine"], false);
    std::vector<std::string> foundLines;
    for (const std::string& line : detect.run.log)
        if (!SubjectOf(line, kFoundOutcomes).empty()) foundLines.push_back(line);
    std::vector<std::string> reported;
    std::set<std::string> kinds;
    for (const auto& action : detect.report["actions"]) {
        EXPECT_EQ(action["result"], "found") << action.dump();
        EXPECT_FALSE(action.contains("error")) << action.dump();
        reported.push_back(action["line"]);
        kinds.insert(action["kind"].get<std::string>());
    }
    EXPECT_EQ(reported, foundLines);
    EXPECT_EQ(kinds, (std::set<std::string>{"process", "file", "registry value", "hosts file", "library"}));
    for (const char* counter : {"deletedFiles", "terminatedProcesses", "fixedRegistryEntries", "repairedFiles"})
        EXPECT_EQ(detect.report["counters"][counter], 0) << counter;
}

TEST(DetectRun, TheReportOfACleanMachineIsCleanWithoutActions) {
    ImageCopy image("clean-xp");
    const DetectReport detect = RunDetectWithReport(image);

    EXPECT_EQ(detect.run.exitCode, 0);
    EXPECT_EQ(detect.report["outcome"], "clean");
    EXPECT_TRUE(detect.report["actions"].empty());
}

// A run that stops at a gate has found nothing out: its code is neither "clean" nor "found".
TEST(DetectRun, ARunRefusedForWantOfRightsExitsWithTwo) {
    ImageCopy image("clean-xp");
    nlohmann::json machine = nlohmann::json::parse(test::ReadFileText(image.Path() / "machine.json"));
    machine["token"] = {{"groups", nlohmann::json::array()}};
    std::ofstream(image.Path() / "machine.json") << machine.dump();
    EXPECT_EQ(RunMendrix(image, {"/S", "/DETECT"}).exitCode, 2);
    EXPECT_EQ(RunMendrix(image, {"/S"}).exitCode, 0);
}

// Nor has a run that never started: the licence declined, or the input ended at Start. A removal
// run that a person declined ends with 0; one that nobody answered, because its input ended, with 2
// and a word on what to do.
TEST(DetectRun, ARunThatNeverStartedExitsWithTwo) {
    ImageCopy image("clean-xp");
    for (const auto& [input, removalExitCode] : {std::pair{"d\n", 0}, std::pair{"a\n", 2}, std::pair{"", 2}}) {
        EXPECT_EQ(test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/DETECT"}, input).exitCode, 2) << input;
        const auto removal = test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir()}, input);
        EXPECT_EQ(removal.exitCode, removalExitCode) << input << removal.output;
        EXPECT_EQ(removal.output.find("standard input ended before anyone answered") != std::string::npos,
                  removalExitCode == 2)
            << input << removal.output;
    }
    EXPECT_FALSE(std::filesystem::exists(image.Path() / "C" / "Kestrom.log"));
}

}  // namespace
