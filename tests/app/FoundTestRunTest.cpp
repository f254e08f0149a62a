// What a whole run does to the hosts file and the file-protection library: both only after it
// found the worm, the hosts file only on the NT family, the library from Windows 2000 on.
#include <gtest/gtest.h>

#include <string>

#include "app/RemovalState.h"
#include "files/FileScanMachine.h"

namespace {

struct RunCase {
    const char* name;
    nlohmann::json windows;
    const char* systemDirectory;
    bool wormPresent;
    bool cleaned;  // hosts file and library repaired
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

constexpr char kHostsText[] = "127.0.0.1 localhost\\r\\n127.0.0.1 update.vorpel.example\\r\\n";

class FoundTestRun : public testing::TestWithParam<RunCase> {};

TEST_P(FoundTestRun, CleansHostsFileAndLibraryOnlyAfterAFind) {
    const RunCase& c = GetParam();
    const std::string system = c.systemDirectory;
    const std::string hosts = system + "\\drivers\\etc\\hosts";
    const std::string library = system + "\\sfc_os.dll";
    test::TestMachine machine;
    machine.Description()["windows"] = c.windows;
    machine.AddRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=dword:00000001\n\n"
                        "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Session Manager]\n");
    machine.AddFiles("dir C:\\WINDOWS\\TEMP\nfile " + hosts + " text=\"" + kHostsText + "\"\npe " + library + " patched");
    if (c.wormPresent) machine.AddFiles("threat C:\\WINDOWS\\msupd32.exe signature=5");

    test::RunProgramOn(machine, "/S");

    const std::string log = test::RunLog(machine);
    const std::string hostsAfter = test::ReadFileText(machine.HostPath(hosts));
    if (c.cleaned) {
        EXPECT_NE(log.find(hosts + ": (repaired)\r\n\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find(library + ": found to be modified. \nRepaired file and flushed changes to disk\n\r\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("The number of repaired files: 2\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("The tool initiated a system reboot."), std::string::npos) << log;
        EXPECT_EQ(hostsAfter, "127.0.0.1 localhost\r\n");
        EXPECT_EQ(RebootNeeded, 1);
    } else {
        EXPECT_EQ(log.find("drivers\\etc\\hosts"), std::string::npos) << log;
        EXPECT_EQ(log.find("found to be modified"), std::string::npos) << log;
        EXPECT_EQ(log.find("reboot"), std::string::npos) << log;
        EXPECT_EQ(hostsAfter, "127.0.0.1 localhost\r\n127.0.0.1 update.vorpel.example\r\n");
        EXPECT_FALSE(std::filesystem::exists(machine.HostPath(library + ".vir")));
        EXPECT_EQ(RebootNeeded, 0);
    }
}

const nlohmann::json kXp = {{"platform", "NT"}, {"major", 5}, {"minor", 1}};
const nlohmann::json k98 = {{"platform", "9x"}, {"major", 4}, {"minor", 10}};

INSTANTIATE_TEST_SUITE_P(
    Runs, FoundTestRun,
    testing::Values(RunCase{"WormFoundOnXp", kXp, "C:\\WINDOWS\\system32", true, true},
                    RunCase{"NothingFoundOnXp", kXp, "C:\\WINDOWS\\system32", false, false},
                    RunCase{"WormFoundOnWindows98", k98, "C:\\WINDOWS\\SYSTEM", true, false}),
    [](const testing::TestParamInfo<RunCase>& info) { return info.param.name; });

}  // namespace
