// The process phase on a test machine, in this process: how a signature entry's window decides a
// match, and how many process lists the phase takes and what it does when the second one cannot
// be had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RemovalDlg.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "files/FileScanMachine.h"
#include "platform/DynamicFunctions.h"
#include "processes/ProcessMemoryMatch.h"
#include "processes/SnapshotCursor.h"

namespace {

using nlohmann::json;

constexpr unsigned kWormId = 1876;
constexpr unsigned kWormThreadId = 1880;
// Where the shipped definition reads its fourth process signature (112 bytes).
constexpr std::uint32_t kShippedAddress = 4337280;
// Elsewhere the bytes lie 16 bytes into a page of their own.
constexpr std::uint32_t kPage = 0x600000;
constexpr std::uint32_t kSignatureAt = kPage + 16;

json WormProcess(std::uint32_t signatureAt) {
    return {{"pid", kWormId},
            {"image", "C:\\WINDOWS\\system32\\msupd32.exe"},
            {"threads", {{{"tid", kWormThreadId}}}},
            {"memory", {{{"address", signatureAt}, {"processSignature", 4}}}}};
}

// The processes of the machine, standing on `pid`.
ProcessCursor* ProcessWithId(DWORD pid) {
    ProcessCursor* processes = OpenProcessList(0);
    if (processes == nullptr) return nullptr;
    do {
        if (processes->ProcessId() == pid) return processes;
    } while (processes->MoveNext());
    processes->Release();
    return nullptr;
}

struct WindowCase {
    const char* name;
    std::int32_t scopeFlag;
    std::uint32_t address;  // an offset from the thread start when one is given
    std::uint32_t readLength;
    ULONG_PTR threadStart;
    bool matches;
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class SignatureWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(SignatureWindow, DecidesWhetherTheProcessMatches) {
    const WindowCase& c = GetParam();
    ProcessSignatureEntry entry = TolvaneDefinition().ProcessSignatures->Sets[3].Entries[0];
    ASSERT_EQ(entry.PatternLength, 112u);
    entry.Address = c.address;
    entry.ReadLength = c.readLength;
    const ProcessSignatureSet set{c.scopeFlag, &entry};
    const ProcessSignatureTable table{1, 1, &set};
    ThreatDefinition definition = TolvaneDefinition();
    definition.ProcessSignatures = &table;
    ScopedThreatDefinition scope(definition);
    test::TestMachine machine;
    machine.Description()["processes"] = {WormProcess(kSignatureAt)};
    machine.Open();

    ProcessCursor* worm = ProcessWithId(kWormId);
    ASSERT_NE(worm, nullptr);
    EXPECT_EQ(MatchProcessMemory(worm, c.threadStart), c.matches);
    worm->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SignatureWindow,
    testing::Values(WindowCase{"InPlace", 1, kSignatureAt, 112, 0, true},
                    WindowCase{"InPlaceButShifted", 1, kPage, 112, 0, false},
                    WindowCase{"SearchedInALongerWindow", 1, kPage, 200, 0, true},
                    WindowCase{"SearchedInTheWholeBuffer", 1, kPage, 4096, 0, true},
                    WindowCase{"LongerThanTheBytesRead", 1, kSignatureAt, 100, 0, false},
                    WindowCase{"UnreadableAddress", 1, kPage + 0x10000, 112, 0, false},
                    WindowCase{"FromAThreadStart", 0, 16, 112, kPage, true},
                    WindowCase{"WholeProcessSetAtAThreadStart", 1, 16, 112, kPage, false}),
    [](const testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// The process tables the phase asks the kernel for; from the FailFrom-th on (0: never) it refuses.
int TableQueries = 0;
int FailFrom = 0;

NTSTATUS NTAPI CountedProcessTable(SYSTEM_INFORMATION_CLASS informationClass, PVOID information, ULONG length,
                                   PULONG returnLength) {
    if (informationClass == SystemProcessInformation && ++TableQueries >= FailFrom && FailFrom != 0)
        return STATUS_ACCESS_DENIED;
    return NtQuerySystemInformation(informationClass, information, length, returnLength);
}

HANDLE WINAPI NoToolhelpProcesses(DWORD flags, DWORD processId) {
    if (flags & TH32CS_SNAPPROCESS) return INVALID_HANDLE_VALUE;
    return CreateToolhelp32Snapshot(flags, processId);
}

struct PhaseRun {
    int result = -1;
    std::vector<std::string> log;
};

PhaseRun RunPhase(test::TestMachine& machine, int failFrom) {
    test::StartFileScan(machine);
    TableQueries = 0;
    FailFrom = failFrom;
    DynamicFunctionSlots.NtQuerySystemInformation = CountedProcessTable;
    DynamicFunctionSlots.CreateToolhelp32Snapshot = NoToolhelpProcesses;
    CRemovalDlg dialog;
    PhaseRun run;
    run.result = dialog.TerminateThreatProcesses();
    run.log = test::ScanLogLines(machine);
    return run;
}

std::vector<unsigned> JournalIds(const test::TestMachine& machine, const std::string& event, const char* id) {
    std::vector<unsigned> ids;
    for (const json& entry : machine.Journal())
        if (entry["event"] == event) ids.push_back(entry[id].get<unsigned>());
    return ids;
}

TEST(ProcessLists, WithoutAThreatProcessOneListIsTakenAndNothingLogged) {
    test::TestMachine machine;
    machine.Description()["processes"] = {{{"pid", 1508}, {"image", "C:\\WINDOWS\\explorer.exe"}}};
    const PhaseRun run = RunPhase(machine, 0);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(TableQueries, 1);
    EXPECT_TRUE(run.log.empty());
    EXPECT_TRUE(JournalIds(machine, "SuspendThread", "tid").empty());
}

TEST(ProcessLists, AThreatProcessIsMetByASecondList) {
    test::TestMachine machine;
    machine.Description()["processes"] = {WormProcess(kShippedAddress)};
    const PhaseRun run = RunPhase(machine, 0);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(TableQueries, 2);
    EXPECT_EQ(run.log, std::vector<std::string>{"process: msupd32.exe (terminated)"});
    EXPECT_EQ(RemovalCounters.TerminatedProcesses, 1);
}

TEST(ProcessLists, WithoutASecondListWhatTheFirstSuspendedStaysSuspended) {
    test::TestMachine machine;
    machine.Description()["processes"] = {WormProcess(kShippedAddress)};
    const PhaseRun run = RunPhase(machine, 2);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.log.empty());
    EXPECT_EQ(JournalIds(machine, "SuspendThread", "tid"), std::vector<unsigned>{kWormThreadId});
    EXPECT_TRUE(JournalIds(machine, "TerminateProcess", "pid").empty());
    EXPECT_EQ(RemovalCounters.TerminatedProcesses, 0);
}

}  // namespace
