// Whole silent runs with /REPORT=: the report validates against the schema in docs/, agrees with
// the log line by line and counter by counter, is replaced whole, and mendrix-reports makes the
// table of the samples' reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/ImageCopy.h"
#include "e2e/SampleHives.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ImageCopy;
using test::ReadFileText;
using test::RunProgram;

// The inner quotes keep the path with its space together. The name is given in small letters on
// purpose of the comparison: the report is looked for as RUN.JSON, and its options name the path
// in capitals.
const char kReportSwitch[] = "/REPORT=\"C:\\Mendrix Reports\\run.json\"";

struct ReportedRun {
    json report;
    std::vector<std::string> log;
    fs::path reportFile;
};

// The folder is made first, because a report whose folder is missing ends the run with exit code
// 2. The file read back is fixed, so another reportSwitch must still name the same file.
ReportedRun RunWithReport(const ImageCopy& image, const std::string& reportSwitch = kReportSwitch) {
    fs::create_directories(image.Path() / "C" / "Mendrix Reports");
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S", reportSwitch});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    ReportedRun run;
    run.reportFile = image.Path() / "C" / "Mendrix Reports" / "RUN.JSON";
    run.log = test::LogLines(ReadFileText(image.Path() / "C" / "Kestrom.log"));
    // With exceptions turned off, a broken or missing report becomes a discarded value that the
    // next line reports as a failed check, instead of an exception that ends the test.
    run.report = json::parse(ReadFileText(run.reportFile), nullptr, false);
    EXPECT_FALSE(run.report.is_discarded()) << run.reportFile;
    EXPECT_NE(result.output.find("the report was written to " + run.reportFile.string()), std::string::npos)
        << result.output;
    return run;
}

// The checker takes the schema first and then the reports, so one call covers them all and its
// output names the trouble if the exit code is not 0.
void ExpectValid(const std::vector<fs::path>& reports) {
    std::vector<std::string> arguments = {REPORT_SCHEMA};
    for (const fs::path& report : reports) arguments.push_back(report.string());
    auto checked = RunProgram(REPORT_CHECKER, arguments);
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The length is compared first: for a text of 3 characters and an end of 5, the unsigned
    // difference would wrap to a huge position and compare() would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The log lines about an object that the run acted on, as a reader of the log finds them.
bool IsActionLine(const std::string& line) {
    // ExpectAgreement() compares the lines picked here with those in the report, one by one. A new
    // wording for an action must therefore be added to one of these lists, or the report will hold
    // a line that the log seems to lack. Lines such as "C:: (not scanned, excluded by ...)" match
    // nothing here and do not count as actions.
    for (const char* start : {"process: ", "service: ", "registry: "})
        if (line.starts_with(start)) return true;
    for (const char* end : {": (deleted)", ": (will be deleted on next reboot)", ": (WARNING: delete failed)",
                            ": (WARNING: not deleted, prefix not found)", ": (repaired)", ": (WARNING: Failed to scan)",
                            "Repaired file and flushed changes to disk\n"})
        if (EndsWith(line, end)) return true;
    // Lines that go on to say why.
    for (const char* part : {": (unrepairable: ", ": (WARNING: Failed to scan, ", ". But it could not be repaired: ",
                             ": (WARNING: not checked for the worm's change, "})
        if (line.find(part) != std::string::npos) return true;
    // Matched as a whole line, since it names no object that could stand before the text.
    return line == "Delete failed";
}

// The text by which the action's line must name its object.
std::vector<std::string> NamesOfObject(const json& action) {
    // Members that are not strings, such as processId, are passed over because the line need not
    // show them; empty strings name nothing and are skipped too.
    std::vector<std::string> names;
    for (const auto& [member, value] : action["object"].items())
        if (value.is_string() && !value.get<std::string>().empty()) names.push_back(value);
    return names;
}

// Returns the number behind the first line with this start, so "The number of repaired files: 2"
// gives 2. A missing line counts as 0, the same as a line that says 0.
long LoggedNumber(const std::vector<std::string>& log, const std::string& start) {
    for (const std::string& line : log)
        if (line.starts_with(start)) return std::stol(line.substr(start.size()));
    return 0;
}

// The whole line must be equal; a part of it is not enough.
bool Logged(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Works the outcome out from the log alone, to be held against the one in the report. The order
// decides: a log with both an unsuccessful removal and a reboot line gives "partly removed", not
// "removed, restart needed". A refused run is not recognized and would come out as "removed".
std::string OutcomeByTheLog(const std::vector<std::string>& log) {
    auto has = [&](const std::string& text) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // Either line means that a restart is needed: the first when it was left to the user, the
    // second when the tool started it.
    bool restart = Logged(log, "The system requires a reboot but was not rebooted.") ||
                   Logged(log, "The tool initiated a system reboot.");
    if (has("has not been found on your computer")) return "clean";
    if (has("removal was unsuccessful")) return "partly removed";
    return restart ? "removed, restart needed" : "removed";
}

// The two lists of action lines must be equal in order and number, so an action missing on one
// side, reported twice or out of turn fails the check.
void ExpectAgreement(const std::string& sample, const ReportedRun& run) {
    SCOPED_TRACE(sample);
    std::vector<std::string> logged;
    std::copy_if(run.log.begin(), run.log.end(), std::back_inserter(logged), IsActionLine);
    std::vector<std::string> reported;
    for (const json& action : run.report["actions"]) {
        const std::string line = action["line"];
        reported.push_back(line);
        for (const std::string& name : NamesOfObject(action))
            EXPECT_NE(line.find(name), std::string::npos) << "object " << name << " not in " << line;
    }
    EXPECT_EQ(reported, logged);

    const json& counters = run.report["counters"];
    // Here the number stands in front of the text: "3 file(s) could not be deleted." gives 3, as
    // stol stops at the first character that is no digit. Without such a line the report must say
    // 0.
    long pending = 0;
    for (const std::string& line : run.log)
        if (EndsWith(line, " file(s) could not be deleted.")) pending = std::stol(line);
    EXPECT_EQ(counters["pendingDeletions"], pending);
    const std::map<std::string, std::string> numbers = {
        {"scannedFiles", "The total number of the scanned files: "},
        {"deletedFiles", "The number of deleted threat files: "},
        {"terminatedProcesses", "The number of threat processes terminated: "},
        {"fixedRegistryEntries", "The number of registry entries fixed: "},
        {"repairedFiles", "The number of repaired files: "},
    };
    // LoggedNumber() takes a missing line for 0, so this comparison needs a log that carries the
    // totals. Reports with the outcome "clean" are left out of it.
    if (run.report["outcome"] != "clean") {
        for (const auto& [counter, start] : numbers) EXPECT_EQ(counters[counter], LoggedNumber(run.log, start)) << counter;
    }
    EXPECT_EQ(run.report["outcome"], OutcomeByTheLog(run.log));
    // Checked apart from the outcome, because "partly removed" does not tell whether a restart is
    // due.
    EXPECT_EQ(run.report["restartNeeded"], Logged(run.log, "The system requires a reboot but was not rebooted.") ||
                                               Logged(run.log, "The tool initiated a system reboot."));
    EXPECT_EQ(run.report["options"]["reportFile"], "C:\\MENDRIX REPORTS\\RUN.JSON");
    EXPECT_EQ(run.report["fileScan"], "drives");
    // No temporary file may be left beside the finished report.
    EXPECT_FALSE(fs::exists(run.reportFile.string() + ".tmp"));
}

// The pointer leads into the caller's report and is good only while that report lives unchanged.
// The first match wins; nullptr means that no action has the line.
const json* ActionWithLine(const json& report, const std::string& line) {
    for (const json& action : report["actions"])
        if (action["line"] == line) return &action;
    return nullptr;
}

// What the infected XP sample's refusals look like in its report: the process whose termination
// is refused, the file it holds, and the registry and hosts entries beside them.
void ExpectTheInfectedXpDetails(const json& report) {
    // The log line says only that the process was suspended; the failed result and error 5,
    // ERROR_ACCESS_DENIED, show in the report alone that ending it was refused.
    const json* refused = ActionWithLine(report, "process: ms_anti_spyware.exe (suspended)");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ((*refused)["kind"], "process");
    EXPECT_EQ((*refused)["result"], "failed");
    EXPECT_EQ((*refused)["error"], 5);
    EXPECT_GT((*refused)["object"]["processId"], 0);

    long scheduled = 0;
    for (const json& action : report["actions"]) {
        if (action["result"] != "scheduled") continue;
        ++scheduled;
        EXPECT_EQ(action["kind"], "file");
        // 32 is ERROR_SHARING_VIOLATION: the file was in use, so its deletion had to wait for the
        // restart.
        EXPECT_EQ(action["error"], 32) << action["line"];
    }
    // Each scheduled action is one pending deletion, so the count of the actions and the counter
    // must meet.
    EXPECT_EQ(scheduled, report["counters"]["pendingDeletions"]);

    const json* value = ActionWithLine(report, "registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Ole: WINRUN (value deleted)");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ((*value)["kind"], "registry value");
    // The whole object is compared, so a member too many fails as well as a wrong one.
    EXPECT_EQ((*value)["object"], json({{"key", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Ole"}, {"value", "WINRUN"}}));
    const json* hosts = ActionWithLine(report, "C:\\WINDOWS\\system32\\drivers\\etc\\hosts: (repaired)");
    ASSERT_NE(hosts, nullptr);
    EXPECT_EQ((*hosts)["kind"], "hosts file");
    EXPECT_EQ((*hosts)["result"], "done");
}

// A null outcome means that no fixed outcome is expected; ExpectAgreement() still checks the
// reported one against the log.
struct SampleExpectation {
    const char* sample;
    const char* machine;
    const char* windows;
    const char* outcome;
};

// Three samples share the name OFFICE-PC, so a machine's name alone does not pick out a row. A
// sample added here also changes the "5 report(s)" expected of the table below, which is written
// out as text.
const SampleExpectation kSamples[] = {
    {"infected-xp", "OFFICE-PC", "Windows XP", "removed, restart needed"},
    {"clean-xp", "OFFICE-PC", "Windows XP", "clean"},
    {"infected-98", "HOMEPC", "Windows 98", nullptr},
    {"infected-2000", "SERVER2K", "Windows 2000", nullptr},
    {"infected-xp-service", "OFFICE-PC", "Windows XP", nullptr},
};

// Each sample is run on its own copy, and its report is compared with its log and then put into
// one folder. The schema checker and the reports program work on that folder's files after the
// loop, so a failed assertion inside it ends the test before either runs.
TEST(RunReport, SampleRunsWriteValidReportsThatAgreeWithTheLogAndMakeTheFleetTable) {
    test::TempFolder collected;
    std::vector<fs::path> reports;
    for (const SampleExpectation& expected : kSamples) {
        ImageCopy image(expected.sample);
        ReportedRun run = RunWithReport(image);
        // Stops here if the report did not parse, since looking up members by name in such a value
        // would throw.
        ASSERT_TRUE(run.report.is_object()) << expected.sample;
        ExpectAgreement(expected.sample, run);
        EXPECT_EQ(run.report["machine"]["name"], expected.machine);
        EXPECT_EQ(run.report["machine"]["windows"]["name"], expected.windows);
        if (expected.outcome != nullptr) {
            EXPECT_EQ(run.report["outcome"], expected.outcome) << expected.sample;
        }
        if (std::string(expected.sample) == "infected-xp") ExpectTheInfectedXpDetails(run.report);
        // Every run writes the same file name, so the copy is named after the sample to keep the
        // reports from colliding.
        reports.push_back(collected.Path() / (std::string(expected.sample) + ".json"));
        fs::copy_file(run.reportFile, reports.back());
    }
    ExpectValid(reports);

    auto table = RunProgram(REPORTS_BINARY, {collected.Path().string()});
    EXPECT_EQ(table.exitCode, 0) << table.output;
    EXPECT_TRUE(table.output.starts_with("MACHINE ")) << table.output;
    // The newline ties the match to the start of a row, and the name is padded to 16 columns:
    // OFFICE-PC has 9 letters and 7 spaces, HOMEPC 6 and 10.
    EXPECT_NE(table.output.find("\nOFFICE-PC       removed, restart needed "), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("\nOFFICE-PC       clean "), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("\nHOMEPC          "), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("\nSERVER2K        "), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("\n5 report(s): "), std::string::npos) << table.output;

    auto merged = RunProgram(REPORTS_BINARY, {"--json", collected.Path().string()});
    EXPECT_EQ(merged.exitCode, 0) << merged.output;
    json document = json::parse(merged.output, nullptr, false);
    ASSERT_TRUE(document.is_object()) << merged.output;
    // Must hold before the first element is read below.
    ASSERT_EQ(document["reports"].size(), std::size(kSamples));
    // HOMEPC comes first although clean-xp.json, from OFFICE-PC, is the first file by name and
    // infected-xp.json was the first one copied, so the merged list follows neither of those
    // orders.
    EXPECT_EQ(document["reports"][0]["report"]["machine"]["name"], "HOMEPC");
    EXPECT_TRUE(document["rejected"].empty());
}

// Two copies of one sample are run, with and without the switch, and their logs must match byte
// for byte. That also means the log may hold nothing that differs from run to run, such as a time.
TEST(RunReport, TheSwitchChangesNothingInTheLogAndWithoutItNoReportIsWritten) {
    ImageCopy plain("infected-xp");
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", plain.Dir(), "/S"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("report"), std::string::npos) << result.output;
    const std::string plainLog = ReadFileText(plain.Path() / "C" / "Kestrom.log");

    ImageCopy reported("infected-xp");
    ReportedRun run = RunWithReport(reported);
    EXPECT_EQ(ReadFileText(reported.Path() / "C" / "Kestrom.log"), plainLog);
    // Looks only at the top folder of drive C; machine.json lies above it and is not met here.
    for (const auto& entry : fs::directory_iterator(plain.Path() / "C"))
        EXPECT_FALSE(EndsWith(entry.path().string(), ".json") || EndsWith(entry.path().string(), ".JSON"))
            << entry.path();
}

// The old text is not JSON, so a report added behind it would fail to parse. The file is created
// in capitals, the name the run itself writes to, so that there is something to replace.
TEST(RunReport, AnEarlierReportIsReplacedWhole) {
    ImageCopy image("clean-xp");
    fs::create_directories(image.Path() / "C" / "Mendrix Reports");
    std::ofstream(image.Path() / "C" / "Mendrix Reports" / "RUN.JSON") << "the report of an earlier run";
    ReportedRun run = RunWithReport(image);
    EXPECT_EQ(run.report["outcome"], "clean");
    ExpectValid({run.reportFile});
}

// The run goes on, and its exit code tells a script that the report it waits for is not there.
TEST(RunReport, AReportThatCannotBeWrittenIsLoggedAndTheRunEndsAsUsual) {
    ImageCopy image("clean-xp");
    auto result = RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S", "/REPORT=C:\\NO\\SUCH\\R.JSON"});
    // Exit code 2 rules out RunWithReport(), which expects 0. Error 3 is ERROR_PATH_NOT_FOUND, as
    // the folder does not exist.
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("the report C:\\NO\\SUCH\\R.JSON could not be written (Windows error 3)"),
              std::string::npos)
        << result.output;
    auto log = test::LogLines(ReadFileText(image.Path() / "C" / "Kestrom.log"));
    EXPECT_TRUE(Logged(log, "The report C:\\NO\\SUCH\\R.JSON could not be written (error 3); check that its folder "
                            "exists and can be written."));
    // The run must not create the missing folders on its own.
    EXPECT_FALSE(fs::exists(image.Path() / "C" / "NO"));
}

struct ScanReachCase {
    const char* name;
    std::vector<std::string> switches;
    const char* fileScan;
    std::vector<std::string> logged;  // lines of the log, among others
    bool noDriveRead;                 // the log, the summary and standard error say that no drive was read
};

// GoogleTest finds this function by the type's namespace and shows the case's name in its
// messages, instead of the bytes of the struct.
void PrintTo(const ScanReachCase& c, std::ostream* out) { *out << c.name; }

class ScanReach : public testing::TestWithParam<ScanReachCase> {};

// Compared as a whole log line. The message on standard error is worded a little differently, so
// the test spells that one out.
const char kNoDriveRead[] = "No drive was scanned: /EXCLUDE= left out every drive, so only the places where Tolvane is "
                            "known to put its files are checked.";

// A clean result after exclusions that left out every drive covers only the places where the
// threat is known to put its files: the run says so wherever its "not found" is read.
TEST_P(ScanReach, IsSaidInTheReportTheLogAndOnStandardError) {
    // With /DETECT on a clean sample the exit code is 0 in every case, whatever was left out of
    // the scan, so only the texts and fileScan show how far the scan reached.
    const ScanReachCase& c = GetParam();
    ImageCopy image("clean-xp");
    fs::create_directories(image.Path() / "C" / "Mendrix Reports");
    std::vector<std::string> arguments{"--machine", image.Dir(), "/S", "/DETECT", kReportSwitch};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    auto result = RunProgram(MENDRIX_BINARY, arguments);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const fs::path reportFile = image.Path() / "C" / "Mendrix Reports" / "RUN.JSON";
    const json report = json::parse(ReadFileText(reportFile), nullptr, false);
    EXPECT_EQ(report["outcome"], "clean");
    EXPECT_EQ(report["fileScan"], c.fileScan);
    ExpectValid({reportFile});
    const auto log = test::LogLines(ReadFileText(image.Path() / "C" / "Kestrom.log"));
    for (const std::string& line : c.logged) EXPECT_TRUE(Logged(log, line)) << line;
    // Compared with the flag, not just looked for: the warning must also be absent when a drive
    // was read or the file scan was turned off.
    EXPECT_EQ(Logged(log, kNoDriveRead), c.noDriveRead);
    EXPECT_EQ(result.output.find("mendrix: no drive was scanned: /EXCLUDE= left out every drive, so only the places "
                                 "where Tolvane is known to put its files were checked") != std::string::npos,
              c.noDriveRead)
        << result.output;
}

// An exclusion covers whatever begins with its text: C:\W leaves out C:\WINDOWS but not the drive,
// and the empty one leaves out every drive. The log gives the switch in capitals, so c: is
// expected as C:. With /NOFILESCAN no drive is read either, but not because of an exclusion, so
// fileScan is "none" and the warning stays away.
INSTANTIATE_TEST_SUITE_P(
    Switches, ScanReach,
    testing::Values(ScanReachCase{"EmptyExclusion", {"/EXCLUDE="}, "known places only",
                                  {"C:: (not scanned, excluded by /EXCLUDE=)"}, true},
                    ScanReachCase{"EveryDriveByName", {"/EXCLUDE=c:", "/EXCLUDE=D:"}, "known places only",
                                  {"C:: (not scanned, excluded by /EXCLUDE=C:)"}, true},
                    ScanReachCase{"AFolderByItsBeginning", {"/EXCLUDE=C:\\W"}, "drives",
                                  {"C:\\WINDOWS: (not scanned, excluded by /EXCLUDE=C:\\W)"}, false},
                    ScanReachCase{"NoFileScan", {"/NOFILESCAN"}, "none", {}, false}),
    [](const testing::TestParamInfo<ScanReachCase>& info) { return info.param.name; });

TEST(RunReport, ARefusedRunSaysWhyAndActsOnNothing) {
    ImageCopy image("infected-xp");
    fs::path machineFile = image.Path() / "machine.json";
    json machine = json::parse(ReadFileText(machineFile));
    const json enabled = {"mandatory", "enabledByDefault", "enabled"};
    // The token has only Everyone and Users as its groups, without the administrators'
    // S-1-5-32-544, so the rights gate refuses the run.
    machine["token"] = {{"groups", {{{"sid", "S-1-1-0"}, {"attributes", enabled}}, {{"sid", "S-1-5-32-545"}, {"attributes", enabled}}}},
                        {"privileges", {{"SeChangeNotifyPrivilege", "enabled"}}}};
    std::ofstream(machineFile, std::ios::trunc) << machine.dump(2);

    // RunWithReport() expects exit code 0 and a written report, and both hold for a refused run
    // too; a script has to read the outcome to notice the refusal.
    ReportedRun run = RunWithReport(image);
    EXPECT_EQ(run.report["outcome"], "refused");
    EXPECT_EQ(run.report["refusal"], "no administrator rights");
    EXPECT_TRUE(run.report["actions"].empty());
    ExpectValid({run.reportFile});
}

}  // namespace
