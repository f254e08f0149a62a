// The two service passes on a test machine with the worm's service, its driver, a stopped
// leftover and the print spooler: which records select which services, what each pass does to
// them, what it logs and counts, and what a refusal of the manager makes it say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "files/FileScanMachine.h"
#include "processes/ServiceMachine.h"
#include "processes/ServiceRemoval.h"

namespace {

using nlohmann::json;

struct ServiceCase {
    const char* name;
    std::vector<ServiceRecord> records;  // without the record that ends the table
    json machine;                        // merged into machine.json
    json services;                       // merged into the services' entries by name
    std::vector<std::string> stopLines;
    std::vector<std::string> deleteLines;
    int stopped;
    int removed;
};

void PrintTo(const ServiceCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> JournalServices(const test::TestMachine& machine, const char* event) {
    std::vector<std::string> names;
    for (const json& entry : machine.Journal())
        if (entry["event"] == event) names.push_back(entry["service"].get<std::string>());
    return names;
}

class ServicePasses : public testing::TestWithParam<ServiceCase> {};

TEST_P(ServicePasses, StopThenDeleteWhatTheTableNames) {
    const ServiceCase& c = GetParam();
    std::vector<ServiceRecord> table = c.records;
    table.push_back({0, 0, nullptr, 0, nullptr});
    ThreatDefinition definition = TolvaneDefinition();
    definition.ServiceTable = table.data();
    ScopedThreatDefinition scoped(definition);
    test::TestMachine machine;
    test::DescribeServiceMachine(machine, c.services);
    machine.Description().update(c.machine);
    test::StartFileScan(machine);

    RemoveThreatServices(kStopServiceAction);
    std::vector<std::string> afterStop = test::ScanLogLines(machine);
    EXPECT_EQ(afterStop, c.stopLines);
    EXPECT_EQ(RemovalCounters.StoppedServices, c.stopped);
    EXPECT_EQ(RemovalCounters.RemovedServices, 0);

    CreateLogFile("C:\\scan.log");
    RemoveThreatServices(kDeleteServiceAction);
    EXPECT_EQ(test::ScanLogLines(machine), c.deleteLines);
    EXPECT_EQ(RemovalCounters.StoppedServices, c.stopped);
    EXPECT_EQ(RemovalCounters.RemovedServices, c.removed);
    EXPECT_EQ(JournalServices(machine, "ControlService").size(), static_cast<size_t>(c.stopped));
    EXPECT_EQ(JournalServices(machine, "DeleteService").size(), static_cast<size_t>(c.removed));
}

const json kNothing = json::object();

INSTANTIATE_TEST_SUITE_P(
    Records, ServicePasses,
    testing::Values(
        ServiceCase{"StopOnlyActsInTheFirstPass",
                    {{1, 1, "TolvSvc", 0, nullptr}},
                    kNothing, kNothing,
                    {"service: Tolvane Helper (stopped)"}, {}, 1, 0},
        ServiceCase{"DeleteOnlyActsInTheSecondPass",
                    {{2, 1, "TolvSvc", 0, nullptr}},
                    kNothing, kNothing,
                    {}, {"service: Tolvane Helper (deleted)"}, 0, 1},
        ServiceCase{"BothActionsStopThenDelete",
                    {{3, 1, "TolvSvc", 0, nullptr}},
                    kNothing, kNothing,
                    {"service: Tolvane Helper (stopped)"}, {"service: Tolvane Helper (deleted)"}, 1, 1},
        ServiceCase{"APrefixSelectsEveryNameItBeginsIgnoringCase",
                    {{3, 0, "TOLV", 0, nullptr}},
                    kNothing, kNothing,
                    {"service: Tolvane Filter (stopped)", "service: Tolvane Helper (stopped)"},
                    {"service: Tolvane Filter (deleted)", "service: Tolvane Old (deleted)",
                     "service: Tolvane Helper (deleted)"},
                    2, 3},
        ServiceCase{"AWholeNameMatchesOnlyTheWholeNameIgnoringCase",
                    {{1, 1, "tolvsvc", 0, nullptr}, {1, 1, "Tolv", 0, nullptr}},
                    kNothing, kNothing,
                    {"service: Tolvane Helper (stopped)"}, {}, 1, 0},
        ServiceCase{"TheDisplayNameSelectsToo",
                    {{2, 0, nullptr, 0, "tolvane h"}, {2, 1, nullptr, 1, "TOLVANE OLD"}},
                    kNothing, kNothing,
                    {}, {"service: Tolvane Old (deleted)", "service: Tolvane Helper (deleted)"}, 0, 2},
        ServiceCase{"BothPatternsMustMatch",
                    {{1, 0, "Tolv", 1, "Print Spooler"}},
                    kNothing, kNothing,
                    {}, {}, 0, 0},
        ServiceCase{"ARecordWithoutPatternsSelectsEveryService",
                    {{1, 0, nullptr, 0, nullptr}},
                    kNothing, kNothing,
                    {"service: Print Spooler (stopped)", "service: Tolvane Filter (stopped)",
                     "service: Tolvane Helper (stopped)"},
                    {}, 3, 0},
        ServiceCase{"TheFirstRecordThatActsInThePassDecides",
                    {{1, 1, "TolvSvc", 0, nullptr}, {2, 1, "TolvSvc", 0, nullptr}},
                    kNothing, kNothing,
                    {"service: Tolvane Helper (stopped)"}, {"service: Tolvane Helper (deleted)"}, 1, 1},
        ServiceCase{"AnAlreadyStoppedServiceGivesNoLine",
                    {{1, 1, "TolvOld", 0, nullptr}},
                    kNothing, kNothing,
                    {}, {}, 0, 0},
        ServiceCase{"ARefusedManagerIsLoggedInEachPass",
                    {{3, 1, "TolvSvc", 0, nullptr}},
                    {{"serviceManagerDenied", true}}, kNothing,
                    {"service: (can't access database, insufficient privileges)"},
                    {"service: (can't access database, insufficient privileges)"}, 0, 0},
        ServiceCase{"ARefusedServiceIsLoggedByItsDisplayName",
                    {{3, 1, "TolvSvc", 0, nullptr}},
                    kNothing, {{"TolvSvc", {{"deny", {"SERVICE_STOP"}}}}},
                    {"service: Tolvane Helper (can't access, insufficient privileges)"},
                    {"service: Tolvane Helper (can't access, insufficient privileges)"}, 0, 0},
        ServiceCase{"ARefusedDeletionIsLoggedAfterTheStop",
                    {{3, 1, "TolvSvc", 0, nullptr}},
                    kNothing, {{"TolvSvc", {{"deleteFails", true}}}},
                    {"service: Tolvane Helper (stopped)"},
                    {"service: Tolvane Helper (can't delete, insufficient privileges)"}, 1, 0},
        ServiceCase{"WindowsNinetyEightHasNoManagerAndSaysNothing",
                    {{3, 0, nullptr, 0, nullptr}},
                    {{"windows", {{"platform", "9x"}, {"major", 4}, {"minor", 10}, {"build", 2222}}}}, kNothing,
                    {}, {}, 0, 0}));

// The display name is the threat's text: a line feed in it must not make a line of its own.
TEST(ServicePassesLog, ShowsAControlCharacterOfADisplayNameInsideItsLine) {
    const ServiceRecord table[] = {{1, 1, "TolvLf", 0, nullptr}, {0, 0, nullptr, 0, nullptr}};
    ThreatDefinition definition = TolvaneDefinition();
    definition.ServiceTable = table;
    ScopedThreatDefinition scoped(definition);
    test::TestMachine machine;
    test::DescribeServiceMachine(machine);
    machine.AddRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\TolvLf]\n\"Type\"=dword:00000010\n"
                        "\"DisplayName\"=hex(1):54,00,6f,00,6c,00,76,00,61,00,6e,00,65,00,0a,00,73,00,65,00,72,00,76,00,69,00,63,00,65,00,3a,00,20,00,53,00,70,00,6f,00,6f,00,6c,00,65,00,72,00,00,00\n");
    machine.Description()["services"].push_back({{"name", "TolvLf"}});
    test::StartFileScan(machine);

    RemoveThreatServices(kStopServiceAction);

    EXPECT_EQ(test::ScanLogLines(machine), std::vector<std::string>{"service: Tolvane<0A>service: Spooler (stopped)"});
}

// With a refusing manager, a pass that contacted it would say so: the log of both passes.
std::vector<std::string> PassesOnARefusingManager() {
    test::TestMachine machine;
    test::DescribeServiceMachine(machine);
    machine.Description()["serviceManagerDenied"] = true;
    test::StartFileScan(machine);
    RemoveThreatServices(kStopServiceAction);
    RemoveThreatServices(kDeleteServiceAction);
    return test::ScanLogLines(machine);
}

// The shipped record has no action bit.
TEST(ServicePassesShipped, NeverContactTheManager) { EXPECT_TRUE(PassesOnARefusingManager().empty()); }

TEST(ServicePassesSwitchedOff, NeverContactTheManager) {
    const ServiceRecord table[] = {{3, 0, nullptr, 0, nullptr}, {0, 0, nullptr, 0, nullptr}};
    ThreatDefinition definition = TolvaneDefinition();
    definition.ServiceTable = table;
    definition.ServicesEnabled = 0;
    ScopedThreatDefinition scoped(definition);
    EXPECT_TRUE(PassesOnARefusingManager().empty());
}

}  // namespace
