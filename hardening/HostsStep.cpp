#include <cstring>

#include "app/ActionLog.h"
#include "app/Findings.h"
#include "app/Log.h"
#include "app/RemovalState.h"
#include "hardening/HostsFile.h"

namespace {

constexpr char kHostsBelowSystem[] = "\\drivers\\etc\\hosts";

// The hosts file's path, or false when it does not fit a path of MAX_PATH characters: such a
// path could not be opened anyway.
bool HostsFilePath(char (&path)[MAX_PATH]) {
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + sizeof kHostsBelowSystem > MAX_PATH) return false;
    std::memcpy(path + length, kHostsBelowSystem, sizeof kHostsBelowSystem);
    return true;
}

void CountWormLines(const char* path) {
    std::FILE* hosts = OpenMachineFile(path, "r");
    int lines = 0;
    const bool read = hosts != nullptr && CopyHostsWithoutWormLines(hosts, nullptr, &lines);
    if (hosts != nullptr) std::fclose(hosts);
    if (!read) {
        FormatMessageLine("%s: (WARNING: Failed to scan)", path);
        LogAction({ActionKind::HostsFile, path}, ActionResult::Failed);
    } else if (lines != 0) {
        RecordFound(FoundKind::HostsFile, lines, {ActionKind::HostsFile, path}, "%s: (found, %d lines)", path, lines);
    }
}

}  // namespace

void CleanSystemHostsFile() {
    char path[MAX_PATH];
    if (!HostsFilePath(path)) {
        FormatMessageLine("%s: (WARNING: Failed to scan)", "");
        LogAction({ActionKind::HostsFile, ""}, ActionResult::Failed, ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    if (DetectOnly) {
        CountWormLines(path);
        return;
    }
    int neededChange = 0;
    int changed = 0;
    const char* outcome = nullptr;
    ActionResult result = ActionResult::Failed;
    if (CleanHostsFile(path, &neededChange, &changed) == 0) {
        outcome = neededChange ? "%s: (unrepairable)" : "%s: (WARNING: Failed to scan)";
    } else if (changed) {
        ++RemovalCounters.RepairedFiles;
        outcome = "%s: (repaired)";
        result = ActionResult::Done;
    }
    if (outcome == nullptr) return;
    FormatMessageLine(outcome, path);
    LogAction({ActionKind::HostsFile, path}, result);
}
