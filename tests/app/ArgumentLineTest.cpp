// A Windows command line made from arguments given apart: read back by the run's own reading, it
// gives one switch per argument, whatever the argument holds; what it cannot carry is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ArgumentLine.h"
#include "app/RunOptions.h"

namespace {

// The switches the run reads from the line made of `arguments`, as they were written.
RunOptions ReadBack(const std::vector<std::string>& arguments) {
    const ArgumentLine made = CommandLineOfArguments("mendrix", arguments);
    EXPECT_EQ(made.error, "");
    RunOptions options = DefaultRunOptions(TolvaneDefinition());
    std::string line = made.line;
    ReadCommandLineAsWritten(line.data(), options, TolvaneDefinition());
    return options;
}

struct QuotedValueCase {
    const char* argument;
    std::string RunOptions::*field;
    const char* value;
};

void PrintTo(const QuotedValueCase& c, std::ostream* out) { *out << c.argument; }

class ArgumentWithBlanks : public testing::TestWithParam<QuotedValueCase> {};

// Each argument is followed by /DETECT, which must still be read as a switch of its own.
TEST_P(ArgumentWithBlanks, IsOneSwitchWithItsWholeValue) {
    const QuotedValueCase& c = GetParam();
    const RunOptions options = ReadBack({c.argument, "/DETECT"});
    EXPECT_EQ(options.*(c.field), c.value);
    EXPECT_EQ(options.DetectOnly, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ArgumentWithBlanks,
    testing::Values(QuotedValueCase{"/LOG=/media/USB DISK/run.log", &RunOptions::LogFileName, "/media/USB DISK/run.log"},
                    QuotedValueCase{"/log=C:\\My Logs\\ ", &RunOptions::LogFileName, "C:\\My Logs\\ "},
                    QuotedValueCase{"/REPORT= lead.json", &RunOptions::ReportFileName, " lead.json"},
                    QuotedValueCase{"/QUARANTINE=/media/USB DISK/kept", &RunOptions::QuarantineFolder,
                                    "/media/USB DISK/kept"},
                    QuotedValueCase{"/RESTORE=a b", &RunOptions::RestoreId, "a b"},
                    // Quotes around a value are the Windows way of writing it, not part of it.
                    QuotedValueCase{"/REPORT=\"C:\\Mendrix Reports\\run.json\"", &RunOptions::ReportFileName,
                                    "C:\\Mendrix Reports\\run.json"},
                    QuotedValueCase{"/LOG=\"\"", &RunOptions::LogFileName, ""}));

TEST(ArgumentLine, AnExclusionWithBlanksIsOnePathAndAnEmptyOneStaysEmpty) {
    const RunOptions options = ReadBack({"/EXCLUDE=C:\\My Files", "/EXCLUDE=\"D:\\Old Data\"", "/EXCLUDE=", "/S"});
    EXPECT_EQ(options.ExcludePaths, (std::vector<std::string>{"C:\\My Files", "D:\\Old Data", ""}));
    EXPECT_EQ(options.Silent, 1);
}

TEST(ArgumentLine, PlainArgumentsArePassedAsTheyAre) {
    const ArgumentLine made = CommandLineOfArguments("mendrix", {"/S", "/LOG=C:\\RUN.LOG", "/exclude=c:\\temp", ""});
    EXPECT_EQ(made.error, "");
    EXPECT_EQ(made.line, "mendrix /S /LOG=C:\\RUN.LOG /exclude=c:\\temp ");
}

struct RefusedCase {
    std::vector<std::string> arguments;
    const char* error;  // a part of the error
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.arguments.front(); }

class ArgumentNotCarried : public testing::TestWithParam<RefusedCase> {};

TEST_P(ArgumentNotCarried, IsAnErrorRatherThanAnotherSwitch) {
    const ArgumentLine made = CommandLineOfArguments("mendrix", GetParam().arguments);
    EXPECT_NE(made.error.find(GetParam().error), std::string::npos) << made.error;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentNotCarried,
    testing::Values(
        // One quote would run the token on over the blank and swallow /DETECT.
        RefusedCase{{"/REPORT=a\"b.json", "/DETECT"}, "the value of /REPORT= holds a double quote"},
        RefusedCase{{"/LOG=\"a\"b\"", "/DETECT"}, "the value of /LOG= holds a double quote"},
        RefusedCase{{"/EXCLUDE=\"C:\\half", "/DETECT"}, "the value of /EXCLUDE= holds a double quote"},
        RefusedCase{{"/S /DETECT"}, "\"/S /DETECT\" is not one switch"},
        RefusedCase{{"\"/S\""}, "\"\"/S\"\" is not one switch"},
        RefusedCase{{"/RWPWD=a b"}, "only the value of /LOG=, /REPORT=, /EXCLUDE=, /QUARANTINE= or /RESTORE="},
        RefusedCase{{"/S", "/DETECT", "/LOGS=a b"}, "\"/LOGS=a b\" is not one switch"}));

}  // namespace
