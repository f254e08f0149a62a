// Where the run driver places the registry group.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "RegistryFixture.h"
#include "app/RemovalApp.h"
#include "resources/version.h"
#include "win32/image.h"

using namespace regtest;

namespace {

// Runs the program silently on `machine`, as `mendrix --machine DIR /S` does.
void RunSilently(test::TestMachine& machine) {
    machine.Open();
    win32::SetCommandLine("mendrix /S");
    win32::SetModuleVersionResource({{{0x0409, 0x04B0}},
                                     {{"040904b0\\ProductName", MENDRIX_PRODUCT_NAME},
                                      {"040904b0\\ProductVersion", MENDRIX_VERSION_TEXT}}});
    std::istringstream noInput;
    std::streambuf* previous = std::cin.rdbuf(noInput.rdbuf());
    {
        CRemovalApp application;
        EXPECT_EQ(RunApplication(), 0);
    }
    std::cin.rdbuf(previous);
    std::cin.clear();
}

class RegistryGroupRun : public ::testing::Test {
protected:
    void SetUp() override {
        machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
"Marker"="1"
)");
        definition_.RegistryValueDeleteTable = kRows;
    }

    std::string Log() const { return test::ReadFileText(machine_.HostPath("C:\\Kestrom.log")); }

    static constexpr RegistryValueRow kRows[] = {{"HKLM\\SOFTWARE\\Vendor", "Marker"}, {nullptr, nullptr}};
    test::TestMachine machine_;
    ThreatDefinition definition_ = DefinitionWithoutRegistryRows();
};

}  // namespace

TEST_F(RegistryGroupRun, RunsBeforeTheScanWhenTheDefinitionAsksEvenWithNothingFound) {
    definition_.RegistryBeforeScan = 1;
    definition_.RegistryAfterScan = 1;
    ScopedThreatDefinition scoped(definition_);
    RunSilently(machine_);

    const std::string log = Log();
    const std::size_t line = log.find("registry: HKLM\\SOFTWARE\\Vendor: Marker (value deleted)\r\n\r\n");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_EQ(log.find("registry:", line + 1), std::string::npos) << "the group after the scan needs a find";
    EXPECT_LT(line, log.find("has not been found")) << log;
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Marker"), "<no value>");
}

TEST_F(RegistryGroupRun, RunsOnlyAfterTheScanByDefaultAndNotWhenNothingWasFound) {
    ScopedThreatDefinition scoped(definition_);
    RunSilently(machine_);

    EXPECT_EQ(Log().find("registry:"), std::string::npos) << Log();
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Marker"), "1");
}
