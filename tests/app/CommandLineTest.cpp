#include <gtest/gtest.h>

#include <string>

#include "app/RunOptions.h"

namespace {

RunOptions Parse(std::string commandLine, const ThreatDefinition& definition = TolvaneDefinition()) {
    RunOptions options = DefaultRunOptions(definition);
    ParseCommandLine(commandLine.data(), options, definition);
    return options;
}

TEST(CommandLine, DefaultsComeFromTheDefinition) {
    RunOptions options = Parse("Mendrix.exe");
    EXPECT_EQ(options.LogFileName, "Kestrom.log");
    EXPECT_EQ(options.FixRegistry, 1);
    EXPECT_EQ(options.FixShares, 0);
    EXPECT_EQ(options.ScanMappedDrives, 0);
    EXPECT_EQ(options.Silent, 0);
    EXPECT_TRUE(options.ExcludePaths.empty());
}

struct FlagCase {
    const char* name;
    const char* commandLine;
    int RunOptions::*field;
    int expected;
};

void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

class CommandLineFlag : public testing::TestWithParam<FlagCase> {};

TEST_P(CommandLineFlag, SetsItsField) {
    const FlagCase& c = GetParam();
    EXPECT_EQ(Parse(c.commandLine).*(c.field), c.expected) << c.commandLine;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineFlag,
    testing::Values(
        FlagCase{"S", "Mendrix.exe /S", &RunOptions::Silent, 1},
        FlagCase{"SILENT", "Mendrix.exe /SILENT", &RunOptions::Silent, 1},
        FlagCase{"LowerCaseIsUpperCased", "Mendrix.exe /s", &RunOptions::Silent, 1},
        FlagCase{"SILENTLYMatchesNothing", "Mendrix.exe /SILENTLY", &RunOptions::Silent, 0},
        FlagCase{"QuotedSwitchMatchesNothing", "Mendrix.exe \"/S\"", &RunOptions::Silent, 0},
        FlagCase{"QuotedProgramName", "\"C:\\Program Files\\Mendrix.exe\" /S", &RunOptions::Silent, 1},
        FlagCase{"ProgramNameAloneHasNoSwitches", "\"C:\\Program Files\\Mendrix.exe /S", &RunOptions::Silent, 0},
        FlagCase{"START", "Mendrix.exe /START", &RunOptions::StartImmediately, 1},
        FlagCase{"STARTNOWByPrefix", "Mendrix.exe /startnow", &RunOptions::StartImmediately, 1},
        FlagCase{"MAPPEDDRIVESByPrefix", "Mendrix.exe /MAPPEDDRIVES", &RunOptions::ScanMappedDrives, 1},
        FlagCase{"NOFILESCAN", "Mendrix.exe /NOFILESCAN", &RunOptions::NoFileScan, 1},
        FlagCase{"NOFILESCANSMatchesNothing", "Mendrix.exe /NOFILESCANS", &RunOptions::NoFileScan, 0},
        FlagCase{"NOVULNCHECK", "Mendrix.exe /NOVULNCHECK", &RunOptions::NoVulnCheck, 1},
        FlagCase{"HELP", "Mendrix.exe /HELP", &RunOptions::ShowHelp, 1},
        FlagCase{"AnyHPrefixIsHelp", "Mendrix.exe /HOLD", &RunOptions::ShowHelp, 1},
        FlagCase{"QuestionMark", "Mendrix.exe /?", &RunOptions::ShowHelp, 1},
        FlagCase{"NOSILENTREBOOT", "Mendrix.exe /NOSILENTREBOOT", &RunOptions::NoSilentReboot, 1},
        FlagCase{"NOCANCEL", "Mendrix.exe /NOCANCEL", &RunOptions::NoCancel, 1},
        FlagCase{"DELADMINRefusedByThisDefinition", "Mendrix.exe /DELADMIN", &RunOptions::DelAdmin, 0},
        FlagCase{"UnknownSwitchIsIgnored", "Mendrix.exe /BOGUS /S", &RunOptions::Silent, 1},
        FlagCase{"BlanksAroundTokens", "Mendrix.exe    /S   ", &RunOptions::Silent, 1},
        FlagCase{"DETECT", "Mendrix.exe /detect", &RunOptions::DetectOnly, 1},
        FlagCase{"DETECTIsAWholeSwitch", "Mendrix.exe /DETECTION", &RunOptions::DetectOnly, 0},
        FlagCase{"QUARANTINE", "Mendrix.exe /QUARANTINE", &RunOptions::Quarantine, 1},
        FlagCase{"QUARANTINEWithFolder", "Mendrix.exe /QUARANTINE=D:\\Q", &RunOptions::Quarantine, 1},
        FlagCase{"QUARANTINEDIsNotASwitch", "Mendrix.exe /QUARANTINED", &RunOptions::Quarantine, 0}),
    [](const testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

TEST(CommandLine, NoFixShareClearsTheDefinitionsDefault) {
    ThreatDefinition fixing = TolvaneDefinition();
    fixing.FixSharesDefault = 1;
    EXPECT_EQ(Parse("Mendrix.exe", fixing).FixShares, 1);
    EXPECT_EQ(Parse("Mendrix.exe /NOFIXSHARE", fixing).FixShares, 0);
}

TEST(CommandLine, DelAdminAcceptedWhenTheDefinitionAllowsIt) {
    ThreatDefinition allowing = TolvaneDefinition();
    allowing.DelAdminAllowed = 1;
    EXPECT_EQ(Parse("Mendrix.exe /DELADMIN", allowing).DelAdmin, 1);
}

TEST(CommandLine, ValuesReachTheRunInUpperCase) {
    RunOptions options = Parse("Mendrix.exe /log=%TEMP%\\scan.log /rwpwd=secret /ropwd=view");
    EXPECT_EQ(options.LogFileName, "%TEMP%\\SCAN.LOG");
    EXPECT_EQ(options.ReadWritePassword, "SECRET");
    EXPECT_EQ(options.ReadOnlyPassword, "VIEW");
    EXPECT_EQ(Parse("Mendrix.exe /LOG=").LogFileName, "");
    // A quoted log path keeps its blanks and loses its quotes, so that it can be created.
    EXPECT_EQ(Parse("Mendrix.exe \"/LOG=x\" /log=\"c:\\my logs\\run.log\"").LogFileName, "C:\\MY LOGS\\RUN.LOG");
}

TEST(CommandLine, ExcludeValuesLoseTheirQuotesAndKeepTheirBlanks) {
    RunOptions options = Parse("Mendrix.exe /EXCLUDE=\"c:\\my documents\" /EXCLUDE=D:\\ /EXCLUDE=\"E:\\half");
    ASSERT_EQ(options.ExcludePaths.size(), 3u);
    EXPECT_EQ(options.ExcludePaths[0], "C:\\MY DOCUMENTS");
    EXPECT_EQ(options.ExcludePaths[1], "D:\\");
    EXPECT_EQ(options.ExcludePaths[2], "E:\\HALF");
    EXPECT_EQ(options.HasExcludes, 1);
}

TEST(CommandLine, OnlyTheFirstQuotePairOfATokenProtectsBlanks) {
    RunOptions options = Parse("Mendrix.exe /EXCLUDE=\"a b\"\"c /S");
    ASSERT_EQ(options.ExcludePaths.size(), 1u);
    EXPECT_EQ(options.ExcludePaths[0], "A B\"\"C");
    EXPECT_EQ(options.Silent, 1);
    // A token with one quote runs on over blanks, and takes the next switch with it.
    EXPECT_EQ(Parse("Mendrix.exe /EXCLUDE=a\"b /S").Silent, 0);
}

TEST(CommandLine, ALongCommandLineIsReadWhole) {
    std::string line = "Mendrix.exe";
    for (int i = 0; i < 20; ++i) line += " /EXCLUDE=C:\\FOLDER" + std::to_string(i);
    line += " /S";
    ASSERT_GT(line.size(), 400u);
    RunOptions options = Parse(line);
    EXPECT_EQ(options.ExcludePaths.size(), 20u);
    EXPECT_EQ(options.ExcludePaths.back(), "C:\\FOLDER19");
    EXPECT_EQ(options.Silent, 1);
}

TEST(CommandLine, QuarantineFolderAndRestoreIdReachTheRunInUpperCase) {
    RunOptions options = Parse("Mendrix.exe /quarantine=\"d:\\kept files\" /restore=all");
    EXPECT_EQ(options.QuarantineFolder, "D:\\KEPT FILES");
    EXPECT_EQ(options.RestoreId, "ALL");
    EXPECT_EQ(Parse("Mendrix.exe /QUARANTINE").QuarantineFolder, "");
    EXPECT_EQ(Parse("Mendrix.exe /RESTORE=3").RestoreId, "3");
    EXPECT_EQ(Parse("Mendrix.exe /S").RestoreId, "");
}

TEST(CommandLine, ParsingEmptiesEarlierExcludes) {
    RunOptions options = DefaultRunOptions(TolvaneDefinition());
    options.ExcludePaths = {"OLD"};
    std::string line = "Mendrix.exe /S";
    ParseCommandLine(line.data(), options, TolvaneDefinition());
    EXPECT_TRUE(options.ExcludePaths.empty());
}

}  // namespace
