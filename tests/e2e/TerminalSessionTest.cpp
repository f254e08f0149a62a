// The program on a terminal, as a person at a terminal uses it: the status line rewritten in place
// during the walk, Ctrl-C as the Cancel button, Escape and end of input at Start; and no control
// characters at all when its output is not a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/ImageCopy.h"
#include "support/RunProgram.h"
#include "support/TerminalSession.h"

namespace {

using test::ImageCopy;
using test::ReadFileText;
using test::TerminalSession;

constexpr size_t npos = std::string::npos;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
const char kQuestion[] = "Are you sure you want to cancel the scanning procedure?";
const char kCancelledLine[] = "\r\n\r\nThe scanning procedure was cancelled.\r\n\r\n";
const char kStatusRewrite[] = "\r\033[K";

// A tree large enough that the walk is still going when the test types into the terminal, and
// the fixed-path file that a later phase of the run deletes.
void PlantTreeAndFixedFile(const ImageCopy& image, int folders) {
    std::filesystem::path archive = image.Path() / "C" / "Archive";
    for (int folder = 0; folder < folders; ++folder) {
        std::filesystem::path dir = archive / ("folder" + std::to_string(folder));
        std::filesystem::create_directories(dir);
        for (int file = 0; file < kFilesPerFolder; ++file)
            std::ofstream(dir / ("report" + std::to_string(file) + ".txt")) << "report " << file << "\r\n";
    }
    std::ofstream(image.Path() / "C" / "WINDOWS" / "system32" / "qwe.bat") << "@echo off\r\n";
}

int ScannedFiles(const std::string& log) {
    const std::string label = "The total number of the scanned files: ";
    size_t at = log.find(label);
    return at == npos ? -1 : std::stoi(log.substr(at + label.size()));
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The file and count of each rewrite of the status line in `output`.
std::vector<std::string> StatusLines(const std::string& output) {
    std::vector<std::string> lines;
    for (size_t at = output.find(kStatusRewrite); at != npos; at = output.find(kStatusRewrite, at + 1)) {
        size_t start = at + std::strlen(kStatusRewrite);
        size_t end = output.find_first_of("\r\n", start);
        lines.push_back(output.substr(start, end == npos ? npos : end - start));
    }
    return lines;
}

std::vector<nlohmann::json> Boxes(const ImageCopy& image) { return test::JournalEvents(image, "MessageBox"); }

// Accepts the licence and waits for the main window's prompt; the position after it, or npos.
size_t AcceptTheLicence(TerminalSession& session) {
    if (session.WaitFor("[I Accept]") == npos) return npos;
    session.Type("a\n");
    return session.WaitFor("[Start]");
}

// Accepts the licence, presses Start and waits until the status line has shown two files.
void StartAndSeeTheWalk(TerminalSession& session) {
    size_t prompt = AcceptTheLicence(session);
    ASSERT_NE(prompt, npos) << session.Output();
    session.Type("s\n");
    size_t first = session.WaitFor(" files scanned", prompt);
    ASSERT_NE(session.WaitFor(" files scanned", first), npos) << session.Output();
}

TEST(TerminalSession, CtrlCAndYesStopTheWalkAndTheRunEndsWithAWarning) {
    ImageCopy image("clean-xp");
    PlantTreeAndFixedFile(image, kFolders);
    TerminalSession session(MENDRIX_BINARY, {"--machine", image.Dir()});
    ASSERT_NO_FATAL_FAILURE(StartAndSeeTheWalk(session));

    session.Type("\x03");
    size_t asked = session.WaitFor(kQuestion);
    ASSERT_NE(asked, npos) << session.Output();
    // Ctrl-C again while the question is open: ignored, as a second click on Cancel is.
    session.Type("\x03");
    ASSERT_NE(session.WaitFor("^C", asked), npos) << session.Output();
    session.Type("y\n");
    EXPECT_EQ(session.WaitForExit(), 0) << session.Output();

    const std::string& output = session.Output();
    EXPECT_EQ(Occurrences(output, kQuestion), 1u) << output;
    // The status line named files of the tree, each with the count so far, and the counts grew.
    std::vector<std::string> statuses = StatusLines(output.substr(0, asked));
    ASSERT_GE(statuses.size(), 2u) << output;
    EXPECT_NE(statuses[statuses.size() - 2], statuses.back());
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const std::string& line) {
        return line.starts_with("C:\\Archive\\folder") && line.find(".txt  ") != npos;
    })) << output;

    std::string log = ReadFileText(image.Path() / "C" / "Kestrom.log");
    ASSERT_EQ(Occurrences(log, kCancelledLine), 1u) << log;
    std::string afterCancel = log.substr(log.find(kCancelledLine));
    EXPECT_NE(afterCancel.find("C:\\WINDOWS\\system32\\qwe.bat: (deleted)\r\n"), npos) << log;
    int scanned = ScannedFiles(afterCancel);
    EXPECT_GT(scanned, 0) << log;
    EXPECT_LT(scanned, kFolders * kFilesPerFolder) << log;

    auto boxes = Boxes(image);
    ASSERT_EQ(boxes.size(), 2u) << output;
    EXPECT_EQ(boxes[0]["icon"], "question");
    EXPECT_EQ(boxes[0]["answer"], 6);  // Yes
    EXPECT_EQ(boxes[1]["icon"], "warning");
    EXPECT_NE(boxes[1]["text"].get<std::string>().find("has been successfully removed"), npos);
}

TEST(TerminalSession, NoAtTheQuestionLetsTheWalkFinishAndWritesNothing) {
    ImageCopy image("clean-xp");
    PlantTreeAndFixedFile(image, kFolders / 2);
    TerminalSession session(MENDRIX_BINARY, {"--machine", image.Dir()});
    ASSERT_NO_FATAL_FAILURE(StartAndSeeTheWalk(session));

    session.Type("\x03");
    size_t asked = session.WaitFor(kQuestion);
    ASSERT_NE(asked, npos) << session.Output();
    session.Type("n\n");
    // The walk goes on: the status line is rewritten again.
    EXPECT_NE(session.WaitFor(" files scanned", asked), npos) << session.Output();
    EXPECT_EQ(session.WaitForExit(), 0) << session.Output();

    std::string log = ReadFileText(image.Path() / "C" / "Kestrom.log");
    EXPECT_EQ(log.find("cancelled"), npos) << log;
    EXPECT_GE(ScannedFiles(log), kFolders / 2 * kFilesPerFolder) << log;
    auto boxes = Boxes(image);
    ASSERT_EQ(boxes.size(), 2u) << session.Output();
    EXPECT_EQ(boxes[0]["answer"], 7);  // No
    EXPECT_EQ(boxes[1]["icon"], "information");
}

TEST(TerminalSession, UnderNoCancelCtrlCLeavesTheWalkAlone) {
    ImageCopy image("clean-xp");
    PlantTreeAndFixedFile(image, kFolders / 2);
    TerminalSession session(MENDRIX_BINARY, {"--machine", image.Dir(), "/NOCANCEL"});
    ASSERT_NO_FATAL_FAILURE(StartAndSeeTheWalk(session));
    session.Type("\x03");
    EXPECT_EQ(session.WaitForExit(), 0) << session.Output();

    EXPECT_EQ(session.Output().find(kQuestion), npos) << session.Output();
    std::string log = ReadFileText(image.Path() / "C" / "Kestrom.log");
    EXPECT_EQ(log.find("cancelled"), npos) << log;
    EXPECT_GE(ScannedFiles(log), kFolders / 2 * kFilesPerFolder) << log;
}

// Escape, and end of input (Ctrl-D), at the main window's prompt end the program before any run.
class EndAtStart : public testing::TestWithParam<const char*> {};

TEST_P(EndAtStart, EndsTheProgramWithZeroAndNoLog) {
    ImageCopy image("clean-xp");
    TerminalSession session(MENDRIX_BINARY, {"--machine", image.Dir()});
    ASSERT_NE(AcceptTheLicence(session), npos) << session.Output();
    session.Type(GetParam());
    EXPECT_EQ(session.WaitForExit(std::chrono::seconds(30)), 0) << session.Output();
    EXPECT_FALSE(std::filesystem::exists(image.Path() / "C" / "Kestrom.log"));
    EXPECT_TRUE(Boxes(image).empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, EndAtStart, testing::Values("\x1b", "\x04"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return info.param[0] == '\x1b' ? std::string("Escape") : std::string("EndOfInput");
                         });

TEST(TerminalSession, OutputThatIsNoTerminalHoldsPlainLinesOnly) {
    ImageCopy image("clean-xp");
    PlantTreeAndFixedFile(image, 2);
    auto result = test::RunProgram(MENDRIX_BINARY, {"--machine", image.Dir()}, "a\ns\n");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("has been successfully removed"), npos) << result.output;
    EXPECT_EQ(result.output.find_first_of("\r\033\b"), npos) << result.output;
    EXPECT_EQ(result.output.find("files scanned"), npos) << result.output;
}

}  // namespace
