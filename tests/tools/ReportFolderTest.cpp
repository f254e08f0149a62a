// mendrix-reports reads what machines under the threat's control may have written: every file
// that is not a sound report is set aside with its reason, and the others still make the table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "reports/ReportFolder.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json SoundReport(const std::string& machine, const std::string& outcome, bool restart) {
    json counters = json::object();
    for (const char* name : {"scannedFiles", "deletedFiles", "repairedFiles", "undeletableFiles", "pendingDeletions",
                             "deletedDirectories", "terminatedProcesses", "terminatedThreads", "fixedRegistryEntries",
                             "stoppedServices", "removedServices", "removedGroupMembers", "disabledAccounts",
                             "sharesFound", "sharesSecured"})
        counters[name] = 0;
    counters["deletedFiles"] = 18;
    counters["terminatedProcesses"] = 2;
    return {{"format", "mendrix-report-1"},
            {"machine", {{"name", machine}}},
            {"outcome", outcome},
            {"restartNeeded", restart},
            {"counters", counters},
            {"actions", json::array()}};
}

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string WithoutMember(json document, const std::string& member) {
    document.erase(member);
    return document.dump();
}

TEST(ReportFolder, SetsAsideEveryFileThatIsNotASoundReport) {
    test::TempFolder folder;
    const fs::path dir = folder.Path();
    Write(dir / "OFFICE-PC.json", SoundReport("OFFICE-PC", "removed, restart needed", true).dump());
    json negative = SoundReport("X", "clean", false);
    negative["counters"]["deletedFiles"] = -1;
    json otherFormat = SoundReport("X", "clean", false);
    otherFormat["format"] = "something-else";
    json unknownOutcome = SoundReport("X", "exploded", false);
    json restartText = SoundReport("X", "clean", false);
    restartText["restartNeeded"] = "yes";

    const std::pair<const char*, std::string> bad[] = {
        {"a-truncated.json", SoundReport("X", "clean", false).dump().substr(0, 40)},
        {"b-deep.json", std::string(100000, '[') + std::string(100000, ']')},
        {"c-array.json", "[1, 2, 3]"},
        {"d-no-machine.json", WithoutMember(SoundReport("X", "clean", false), "machine")},
        {"e-negative.json", negative.dump()},
        {"f-format.json", otherFormat.dump()},
        {"g-outcome.json", unknownOutcome.dump()},
        {"h-restart.json", restartText.dump()},
        {"i-empty.json", ""},
        {"j-invalid-utf8.json", "{\"machine\": \"\xFF\xFE\"}"},
        {"k-lone-surrogate.json", "{\"machine\": {\"name\": \"\\uD800\"}}"},
    };
    for (const auto& [name, text] : bad) Write(dir / name, text);
    fs::create_symlink(dir / "OFFICE-PC.json", dir / "l-link.json");
    ASSERT_EQ(mkfifo((dir / "m-pipe.json").c_str(), 0600), 0);
    fs::create_directory(dir / "n-folder.json");
    Write(dir / "notes.txt", "not a report, not read");

    reports::ReportFolder read = reports::ReadReportFolder(dir);

    ASSERT_EQ(read.accepted.size(), 1u);
    EXPECT_EQ(read.accepted[0].file, "OFFICE-PC.json");
    ASSERT_EQ(read.rejected.size(), std::size(bad) + 3);
    for (const auto& rejected : read.rejected) EXPECT_FALSE(rejected.reason.empty()) << rejected.file;
    EXPECT_EQ(read.rejected[1].file, "b-deep.json");
    EXPECT_EQ(read.rejected[1].reason, "nested deeper than any report");
    EXPECT_EQ(read.rejected[4].reason, "counter \"deletedFiles\" is not a count");
    EXPECT_EQ(read.rejected[11].file, "l-link.json");
    EXPECT_EQ(read.rejected[11].reason, "not a regular file");
    EXPECT_EQ(read.rejected[12].reason, "not a regular file");
}

TEST(ReportFolder, TableHasOneLinePerMachineAndTotals) {
    test::TempFolder folder;
    Write(folder.Path() / "b.json", SoundReport("SERVER2K", "removed", false).dump());
    Write(folder.Path() / "a.json", SoundReport("OFFICE-PC", "removed, restart needed", true).dump());
    Write(folder.Path() / "c.json", SoundReport("HOMEPC", "clean", false).dump());
    Write(folder.Path() / "d.json", SoundReport("LAB-07", "found", false).dump());
    // Runs that walked no drive checked only the threat's known places; a report that says it
    // walked the drives, and one from before the walk was recorded, read as they always did.
    json knownPlaces = SoundReport("KIOSK", "clean", false);
    knownPlaces["fileScan"] = "known places only";
    Write(folder.Path() / "e.json", knownPlaces.dump());
    json noWalk = SoundReport("ATM-3", "clean", false);
    noWalk["fileScan"] = "none";
    Write(folder.Path() / "f.json", noWalk.dump());
    json walked = SoundReport("HOMEPC-2", "clean", false);
    walked["fileScan"] = "drives";
    Write(folder.Path() / "g.json", walked.dump());

    std::string table = reports::ReportTable(reports::ReadReportFolder(folder.Path()));

    EXPECT_EQ(table,
              "MACHINE         OUTCOME                 PROCESSES  FILES  PENDING  FAILED  REGISTRY  RESTART\n"
              "ATM-3           clean (no walk)                 2     18        0       0         0  no\n"
              "HOMEPC          clean                           2     18        0       0         0  no\n"
              "HOMEPC-2        clean                           2     18        0       0         0  no\n"
              "KIOSK           clean (no walk)                 2     18        0       0         0  no\n"
              "LAB-07          found                           2     18        0       0         0  no\n"
              "OFFICE-PC       removed, restart needed         2     18        0       0         0  yes\n"
              "SERVER2K        removed                         2     18        0       0         0  no\n"
              "\n"
              "7 report(s): 2 clean; 2 clean (no walk); 1 found; 1 removed; 1 removed, restart needed. 1 machine(s) "
              "need a restart.\n");
}

TEST(ReportFolder, NamesFromTheMachinesCannotDriveTheTerminal) {
    test::TempFolder folder;
    Write(folder.Path() / "evil.json", SoundReport("\x07\x1B[2J\xC2\x9B", "clean", false).dump());

    std::string table = reports::ReportTable(reports::ReadReportFolder(folder.Path()));

    EXPECT_EQ(table.find('\x1B'), std::string::npos);
    EXPECT_EQ(table.find('\x07'), std::string::npos);
    EXPECT_EQ(table.find("\xC2\x9B"), std::string::npos);
    EXPECT_NE(table.find("\n<07><1B>[2J<9B> clean "), std::string::npos) << table;
}

// A file's name on the collecting computer is any bytes: a byte that is not part of a character
// (0x9B alone is a terminal's 8-bit control sequence introducer) is shown as its value, like a
// control character; characters that print stay as they are.
TEST(ReportFolder, EveryByteThatDoesNotPrintIsShownAsItsValue) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x9B" "2J.json", "<9B>2J.json"},
        {"\xC2\x9B" "2J", "<9B>2J"},
        {"\x1B[31m\x7F", "<1B>[31m<7F>"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF\xFE", "<FF><FE>"},
        {"a\xE2\x82", "a<E2><82>"},           // a character cut short
        {"\xC0\xAF", "<C0><AF>"},             // '/' in too many bytes
        {"\xED\xA0\x80", "<ED><A0><80>"},     // half of a surrogate pair
        {"\xF4\x90\x80\x80", "<F4><90><80><80>"},  // beyond the last code point
        {"\xC3\xA9\x9B\xC3", "\xC3\xA9<9B><C3>"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(reports::Printable(text), shown) << shown;
}

TEST(ReportFolder, MergedDocumentHoldsEveryReportAndEveryRejection) {
    test::TempFolder folder;
    json report = SoundReport("OFFICE-PC", "clean", false);
    Write(folder.Path() / "a.json", report.dump());
    Write(folder.Path() / "b.json", "{");

    json merged = reports::MergedReports(reports::ReadReportFolder(folder.Path()));

    EXPECT_EQ(merged["format"], "mendrix-reports-1");
    ASSERT_EQ(merged["reports"].size(), 1u);
    EXPECT_EQ(merged["reports"][0]["file"], "a.json");
    EXPECT_EQ(merged["reports"][0]["report"], report);
    ASSERT_EQ(merged["rejected"].size(), 1u);
    EXPECT_EQ(merged["rejected"][0]["file"], "b.json");
    EXPECT_EQ(merged["rejected"][0]["reason"], "not a JSON document");
}

TEST(ReportFolder, AFolderThatCannotBeListedIsNamed) {
    try {
        reports::ReadReportFolder("/nonexistent/reports");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/reports"), std::string::npos);
    }
}

}  // namespace
