#include <gtest/gtest.h>

#include <string>

#include "app/Log.h"
#include "app/Outcome.h"
#include "app/RemovalState.h"
#include "support/TestMachine.h"

namespace {

struct RestartCase {
    const char* name;
    int silent;
    int noSilentReboot;
    const char* answer;  // scripted answer to the restart question, or null when none is asked
    bool restarts;
};

void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }

class RestartDecision : public testing::TestWithParam<RestartCase> {};

TEST_P(RestartDecision, RestartsOrLogsWhyNot) {
    const RestartCase& c = GetParam();
    test::TestMachine machine;
    if (c.answer != nullptr)
        machine.Description()["messageBoxAnswers"] = {{{"text", "you must reboot"}, {"answer", c.answer}}};
    machine.Open();
    AllocateRunBuffers();
    CreateLogFile("C:\\restart.log");
    SilentMode = c.silent;
    RebootNeeded = 1;
    RunFacts facts;
    facts.NoSilentReboot = c.noSilentReboot;

    RestartIfNeeded(facts);
    CloseLogFile();

    std::string log = test::ReadFileText(machine.HostPath("C:\\restart.log"));
    bool askedRestart = false;
    bool asked = false;
    for (const auto& event : machine.Journal()) {
        if (event["event"] == "ExitWindowsEx") {
            askedRestart = true;
            EXPECT_EQ(event["flags"], 2);     // EWX_REBOOT
            EXPECT_EQ(event["reason"], 0x13);  // minor reason: security
        }
        if (event["event"] == "MessageBox") asked = true;
    }
    EXPECT_EQ(askedRestart, c.restarts);
    EXPECT_EQ(asked, c.answer != nullptr);
    if (c.restarts) {
        EXPECT_NE(log.find("\r\n\r\nThe tool initiated a system reboot.\r\n\r\n"), std::string::npos) << log;
    } else {
        EXPECT_NE(log.find("\r\n\r\nThe system requires a reboot but was not rebooted.\r\n"
                           "To clean up all remnants of the threat from the system it must be rebooted.\r\n\r\n"),
                  std::string::npos)
            << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RestartDecision,
    testing::Values(RestartCase{"SilentRestartsWithoutAsking", 1, 0, nullptr, true},
                    RestartCase{"SilentWithNoSilentReboot", 1, 1, nullptr, false},
                    RestartCase{"InteractiveOk", 0, 0, "OK", true},
                    RestartCase{"InteractiveCancel", 0, 0, "Cancel", false},
                    RestartCase{"InteractiveIgnoresNoSilentReboot", 0, 1, "OK", true}),
    [](const testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

TEST(RestartDecision, NothingWithoutTheNeed) {
    test::TestMachine machine;
    machine.Open();
    AllocateRunBuffers();
    SilentMode = 1;
    RestartIfNeeded(RunFacts{});
    EXPECT_TRUE(machine.Journal().empty());
}

}  // namespace
