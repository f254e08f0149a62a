#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/Log.h"
#include "resources/version.h"
#include "support/TestMachine.h"
#include "win32/image.h"

namespace {

class LogTest : public testing::Test {
protected:
    void SetUp() override {
        machine_.AddFiles("dir C:\\LOGS");
    }

    void Open() {
        machine_.Open();
        win32::SetModuleVersionResource({{{0x0409, 0x04B0}},
                                         {{"040904b0\\ProductName", "Test Product"},
                                          {"040904b0\\ProductVersion", "9.8.7"},
                                          {"040904b0\\LegalCopyright", "Copyright test"}}});
        AllocateRunBuffers();
    }

    void TearDown() override { win32::SetModuleVersionResource({}); }

    void Line(const char* text) {
        std::strcpy(MessageBuffer, text);
    }

    test::TestMachine machine_;
};

TEST_F(LogTest, HeaderAndLinesEndWithCrLf) {
    Open();
    CreateLogFile("C:\\LOGS\\run.log");
    Line("first");
    WriteLogLine();
    Line("");
    WriteLogLine();
    Line("reported");
    ReportLine();
    CloseLogFile();
    EXPECT_EQ(test::ReadFileText(machine_.HostPath("C:\\LOGS\\run.log")),
              "Test Product 9.8.7\r\nfirst\r\n\r\nreported\r\n");
    EXPECT_EQ(SummaryText, "reported\n");
    EXPECT_EQ(CreatedLogFileName(), "C:\\LOGS\\run.log");
}

TEST_F(LogTest, AnEarlierLogIsReplacedEvenWhenReadOnlyOrHidden) {
    machine_.AddFiles("file C:\\LOGS\\run.log text=\"an old and longer log\" attributes=RH");
    Open();
    CreateLogFile("C:\\LOGS\\run.log");
    CloseLogFile();
    EXPECT_EQ(test::ReadFileText(machine_.HostPath("C:\\LOGS\\run.log")), "Test Product 9.8.7\r\n");
}

TEST_F(LogTest, ALogThatCannotBeCreatedLeavesOnlyTheSummaryNote) {
    Open();
    CreateLogFile("C:\\NO SUCH FOLDER\\run.log");
    EXPECT_EQ(LogEnabled, 0);
    EXPECT_EQ(SummaryText, "The log file could not be created.\n");
    Line("still reported");
    ReportLine();
    EXPECT_EQ(WriteLogLine(), 0);
    EXPECT_EQ(SummaryText, "The log file could not be created.\nstill reported\n");
    EXPECT_TRUE(CreatedLogFileName().empty());
}

TEST_F(LogTest, ALogHeldOpenWithoutWriteSharingCannotBeCreated) {
    machine_.AddFiles("file C:\\LOGS\\run.log text=\"held\"");
    machine_.Description()["processes"] = {
        {{"pid", 400}, {"image", "C:\\viewer.exe"},
         {"openFiles", {{{"path", "C:\\LOGS\\run.log"}, {"access", "read"}, {"share", "read"}}}}}};
    Open();
    CreateLogFile("C:\\LOGS\\run.log");
    EXPECT_EQ(LogEnabled, 0);
    EXPECT_EQ(test::ReadFileText(machine_.HostPath("C:\\LOGS\\run.log")), "held");
}

TEST_F(LogTest, WithoutAVersionResourceTheHeaderNamesTheBuiltVersion) {
    Open();
    win32::SetModuleVersionResource({});
    CreateLogFile("C:\\LOGS\\run.log");
    CloseLogFile();
    EXPECT_EQ(test::ReadFileText(machine_.HostPath("C:\\LOGS\\run.log")),
              MENDRIX_PRODUCT_NAME " " MENDRIX_VERSION_TEXT "\r\n");
}

TEST_F(LogTest, ALineIsCutToWhatTheBufferHolds) {
    Open();
    CreateLogFile("C:\\LOGS\\run.log");
    FormatMessageLine("%s", std::string(3000, 'x').c_str());
    WriteLogLine();
    CloseLogFile();
    EXPECT_EQ(test::ReadFileText(machine_.HostPath("C:\\LOGS\\run.log")).size(),
              std::string("Test Product 9.8.7\r\n").size() + kMaxLineLength + 2);
}

}  // namespace
