// Whole runs on machines with running processes, judged from the outside: the lines the process
// phase writes right after the log's header, the suspensions and terminations in the journal, and
// the summary's counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "definition/ThreatDefinition.h"
#include "files/FileScanMachine.h"

namespace {

using nlohmann::json;

enum class Definition { Shipped, ThreadScan, MainModuleRelative };

struct PhaseCase {
    const char* name;
    json windows;  // null: Windows XP
    json processes;
    Definition definition;
    std::vector<std::string> phaseLines;  // the lines between the log's header and the blank line
    std::vector<unsigned> terminatedProcesses;
    std::vector<unsigned> terminatedThreads;
    std::vector<unsigned> suspendedThreads;  // each suspension, in order
    std::vector<std::string> summaryLines;  // of the report, which only a removal brings
};

void PrintTo(const PhaseCase& c, std::ostream* out) { *out << c.name; }

// The shipped definition with its thread scan switched on.
const ThreatDefinition& ThreadScanDefinition() {
    static const ThreatDefinition definition = [] {
        ThreatDefinition threadScan = TolvaneDefinition();
        threadScan.ThreadScan = 1;
        return threadScan;
    }();
    return definition;
}

// One set: the shipped first process signature, read 0x1000 bytes after the main module's base.
const ThreatDefinition& MainModuleRelativeDefinition() {
    static const ProcessSignatureEntry entry = [] {
        ProcessSignatureEntry relative = TolvaneDefinition().ProcessSignatures->Sets[0].Entries[0];
        relative.Address = 0xFFFFF000;
        return relative;
    }();
    static const ProcessSignatureSet set{1, &entry};
    static const ProcessSignatureTable table{1, 1, &set};
    static const ThreatDefinition definition = [] {
        ThreatDefinition relative = TolvaneDefinition();
        relative.ProcessSignatures = &table;
        return relative;
    }();
    return definition;
}

const ThreatDefinition& DefinitionFor(Definition kind) {
    switch (kind) {
        case Definition::ThreadScan: return ThreadScanDefinition();
        case Definition::MainModuleRelative: return MainModuleRelativeDefinition();
        default: return TolvaneDefinition();
    }
}

std::vector<unsigned> JournalIds(const test::TestMachine& machine, const std::string& event, const char* id) {
    std::vector<unsigned> ids;
    for (const json& entry : machine.Journal())
        if (entry["event"] == event) ids.push_back(entry[id].get<unsigned>());
    return ids;
}

class ProcessPhase : public testing::TestWithParam<PhaseCase> {};

TEST_P(ProcessPhase, SuspendsThenTerminatesTheThreatAndLogsEachOutcome) {
    const PhaseCase& c = GetParam();
    ScopedThreatDefinition definition(DefinitionFor(c.definition));
    test::TestMachine machine;
    if (!c.windows.is_null()) machine.Description()["windows"] = c.windows;
    machine.Description()["processes"] = c.processes;
    machine.AddRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=dword:00000001\n\n"
                        "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Session Manager]\n");

    test::RunProgramOn(machine, "/S /NOFILESCAN");

    const std::string log = test::RunLog(machine);
    std::string phase;
    for (const std::string& line : c.phaseLines) phase += line + "\r\n";
    const size_t afterHeader = log.find("\r\n") + 2;
    EXPECT_EQ(log.substr(afterHeader, phase.size() + 2), phase + "\r\n") << log;
    for (const std::string& line : c.summaryLines) EXPECT_NE(log.find("\r\n" + line + "\r\n"), std::string::npos) << line;

    EXPECT_EQ(JournalIds(machine, "TerminateProcess", "pid"), c.terminatedProcesses);
    EXPECT_EQ(JournalIds(machine, "TerminateThread", "tid"), c.terminatedThreads);
    EXPECT_EQ(JournalIds(machine, "SuspendThread", "tid"), c.suspendedThreads);
}

const json kXp = nullptr;
const json kWindows98 = {{"platform", "9x"}, {"major", 4}, {"minor", 10}, {"build", 2222}};
const json kNt4 = {{"platform", "NT"}, {"major", 4}, {"minor", 0}, {"build", 1381}, {"servicePack", "Service Pack 6"}};

json Worm(unsigned pid, const char* image, unsigned tid, json extra = json::object()) {
    json process = {{"pid", pid},
                    {"image", image},
                    {"threads", {{{"tid", tid}}}},
                    {"memory", {{{"address", 4337280}, {"processSignature", 4}}}}};
    process.update(extra);
    return process;
}

json Innocent(unsigned pid, const char* image) { return {{"pid", pid}, {"image", image}}; }

INSTANTIATE_TEST_SUITE_P(
    Runs, ProcessPhase,
    testing::Values(
        PhaseCase{"NothingOfTheThreatRuns",
                  kXp,
                  {Innocent(4, "System"), Innocent(1508, "C:\\WINDOWS\\explorer.exe")},
                  Definition::Shipped,
                  {},
                  {},
                  {},
                  {},
                  {}},
        PhaseCase{"TheWormIsTerminatedAndItsNamesakeLeftAlone",
                  kXp,
                  {Innocent(4, "System"), Worm(1876, "C:\\WINDOWS\\system32\\msupd32.exe", 1880),
                   Innocent(2044, "C:\\Program Files\\Updater\\MSUPD32.EXE")},
                  Definition::Shipped,
                  {"process: msupd32.exe (terminated)"},
                  {1876},
                  {},
                  {1880},
                  {"The number of threat processes terminated: 1"}},
        PhaseCase{"ARefusedTerminationLeavesTheWormSuspended",
                  kXp,
                  {Worm(1876, "C:\\WINDOWS\\system32\\msupd32.exe", 1880, {{"terminateFails", true}})},
                  Definition::Shipped,
                  {"process: msupd32.exe (suspended)"},
                  {},
                  {},
                  {1880, 1880},
                  {}},
        PhaseCase{"AWormThatCanBeNeitherTerminatedNorSuspendedIsReported",
                  kXp,
                  {Worm(1876, "C:\\WINDOWS\\system32\\msupd32.exe", 1880,
                        {{"terminateFails", true},
                         {"threads", {{{"tid", 1880}, {"deny", {"THREAD_SUSPEND_RESUME"}}}}}})},
                  Definition::Shipped,
                  {"process: msupd32.exe (WARNING: can't be manipulated)"},
                  {},
                  {},
                  {},
                  {}},
        // The name is the worm's to choose: a line feed in it must not forge a second log line.
        PhaseCase{"AControlCharacterInTheNameCannotSplitItsLine",
                  kXp,
                  {Worm(1876, "C:\\WINDOWS\\system32\\ms\r\nprocess: svchost.exe (WARNING: can't be manipulated).exe", 1880)},
                  Definition::Shipped,
                  {"process: ms<0D><0A>process: svchost.exe (WARNING: can't be manipulated).exe (terminated)"},
                  {1876},
                  {},
                  {1880},
                  {"The number of threat processes terminated: 1"}},
        // Windows 98 opens a thread of another process only through its kernel's own structures,
        // which an image does not have: the worm is terminated without a suspension first.
        PhaseCase{"Windows98IsListedThroughToolhelp",
                  kWindows98,
                  {Innocent(4294844421u, "C:\\WINDOWS\\EXPLORER.EXE"),
                   Worm(4294867225u, "C:\\WINDOWS\\SYSTEM\\MSUPD32.EXE", 4294867301u)},
                  Definition::Shipped,
                  {"process: MSUPD32.EXE (terminated)"},
                  {4294867225u},
                  {},
                  {},
                  {"The number of threat processes terminated: 1"}},
        PhaseCase{"Nt4IsListedFromTheKernelsTableAlone",
                  kNt4,
                  {Innocent(2, "System"), Worm(176, "C:\\WINDOWS\\system32\\msupd32.exe", 180)},
                  Definition::Shipped,
                  {"process: msupd32.exe (terminated)"},
                  {176},
                  {},
                  {180},
                  {"The number of threat processes terminated: 1"}},
        // The second process holds the bytes 0x1000 after the base of a library, not of its
        // executable.
        PhaseCase{"AnAddressFromTheTopCountsFromTheMainModule",
                  kXp,
                  {{{"pid", 1876},
                    {"image", "C:\\WINDOWS\\system32\\msupd32.exe"},
                    {"imageBase", 0x1000000},
                    {"threads", {{{"tid", 1880}}}},
                    {"memory", {{{"address", 0x1001000}, {"processSignature", 1}}}}},
                   {{"pid", 1932},
                    {"image", "C:\\WINDOWS\\system32\\wuauclt32.exe"},
                    {"threads", {{{"tid", 1936}}}},
                    {"modules", {{{"path", "C:\\WINDOWS\\system32\\wuaux.dll"}, {"base", 0x1000000}, {"size", 0x10000}}}},
                    {"memory", {{{"address", 0x1001000}, {"processSignature", 1}}}}}},
                  Definition::MainModuleRelative,
                  {"process: msupd32.exe (terminated)"},
                  {1876},
                  {},
                  {1880},
                  {"The number of threat processes terminated: 1"}},
        PhaseCase{"AThreatThreadInsideExplorerIsTerminatedAlone",
                  kXp,
                  {{{"pid", 1508},
                    {"image", "C:\\WINDOWS\\explorer.exe"},
                    {"threads", {{{"tid", 1512}}, {{"tid", 1192}, {"win32StartAddress", 0xA00000}}}},
                    {"memory", {{{"address", 0xA00000 + 45347}, {"processSignature", 8}}}}}},
                  Definition::ThreadScan,
                  {"process: explorer.exe, thread: 000004A8 (terminated)"},
                  {},
                  {1192},
                  {1192},
                  {"The number of threat processes terminated: 0", "The number of threat threads terminated: 1"}}),
    [](const testing::TestParamInfo<PhaseCase>& info) { return info.param.name; });

}  // namespace
