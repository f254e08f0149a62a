// A whole silent run of the infected sample compared with its expected log, line for line after
// the header: a change in the order of the phases, or in what one of them writes, shows here even
// when every single outcome is still right.
#include <gtest/gtest.h>

#include <string>

#include "e2e/ImageCopy.h"
#include "support/RunProgram.h"

namespace {

// The text after the first line end.
std::string AfterHeader(const std::string& log) {
    auto end = log.find("\r\n");
    return end == std::string::npos ? std::string() : log.substr(end + 2);
}

// "line N: expected ... got ..." for the first line where the two texts part; empty when equal.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
    std::size_t line = 1, start = 0;
    while (true) {
        std::size_t expectedEnd = expected.find('\n', start), actualEnd = actual.find('\n', start);
        std::string expectedLine = expected.substr(start, expectedEnd == std::string::npos ? std::string::npos
                                                                                            : expectedEnd - start);
        std::string actualLine =
            actual.substr(start, actualEnd == std::string::npos ? std::string::npos : actualEnd - start);
        if (expectedLine != actualLine || (expectedEnd == std::string::npos) != (actualEnd == std::string::npos))
            return "line " + std::to_string(line) + " after the header:\n  expected: " + expectedLine +
                   "\n  got:      " + actualLine;
        if (expectedEnd == std::string::npos) return "";
        start = expectedEnd + 1;
        ++line;
    }
}

TEST(ExpectedLog, InfectedXpRunWritesTheExpectedLog) {
    test::ImageCopy image("infected-xp");
    auto result = test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir(), "/S"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    std::string expected = test::ReadFileText(std::string(EXPECTED_LOGS) + "/infected-xp.log");
    ASSERT_FALSE(expected.empty()) << "the expected log is missing";
    std::string actual = AfterHeader(test::ReadFileText(image.Path() / "C" / "Kestrom.log"));
    EXPECT_EQ(FirstDifference(expected, actual), "");
}

}  // namespace
