#include <cstring>
#include <string>

#include "app/ActionLog.h"
#include "app/Findings.h"
#include "app/Log.h"
#include "app/RemovalState.h"
#include "files/QuarantineText.h"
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

void NotScanned(const char* path, const std::string& failure) {
    FormatMessageLine("%s: (WARNING: Failed to scan, %s)", path, failure.c_str());
    LogAction({ActionKind::HostsFile, path}, ActionResult::Failed);
}

void CountWormLines(const char* path) {
    std::FILE* hosts = OpenMachineFile(path, "r");
    if (hosts == nullptr) {
        NotScanned(path, ErrorText("it could not be opened", GetLastError()));
        return;
    }
    int lines = 0;
    const bool read = CopyHostsWithoutWormLines(hosts, nullptr, &lines);
    std::fclose(hosts);
    if (!read) {
        NotScanned(path, "it could not be read through");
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
    std::string failure;
    if (CleanHostsFile(path, &neededChange, &changed, failure) == 0) {
        if (neededChange) {
            ++RemovalCounters.UnrepairedFiles;
            FormatMessageLine("%s: (unrepairable: %s)", path, failure.c_str());
            LogAction({ActionKind::HostsFile, path}, ActionResult::Failed);
        } else {
            NotScanned(path, failure);
        }
        return;
    }
    if (!changed) return;
    ++RemovalCounters.RepairedFiles;
    FormatMessageLine("%s: (repaired)", path);
    LogAction({ActionKind::HostsFile, path}, ActionResult::Done);
}
