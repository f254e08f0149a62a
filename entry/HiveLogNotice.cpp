#include "entry/HiveLogNotice.h"

#include <iostream>
#include <vector>

#include "entry/OfflineRun.h"
#include "win32/image.h"

namespace {

constexpr int kChangesNotSaved = 3;

const char kAdvice[] =
    "Start that Windows once and shut it down, so that it puts the changes of its log into the hive, then run "
    "mendrix again.\n";

}  // namespace

int TellOfHivesLeftToTheirLogs(const std::string& commandLine, int exitCode) {
    const std::vector<std::string> hives = win32::HivesLeftToTheirLogs();
    if (hives.empty()) return exitCode;
    const RunOptions options = SwitchesAsWritten(commandLine);
    if (!options.RestoreId.empty()) return exitCode;
    for (const std::string& hive : hives) {
        if (options.DetectOnly) {
            std::cerr << "mendrix: the registry hive " << hive
                      << ". This run read the hive without those changes: what it found there may be stale.\n";
        } else {
            std::cerr << "mendrix: the registry hive " << hive
                      << ". This run read the hive without those changes and did not change it: nothing in it was "
                         "fixed.\n";
        }
    }
    std::cerr << kAdvice;
    if (options.DetectOnly) return exitCode;
    return exitCode != 0 ? exitCode : kChangesNotSaved;
}
