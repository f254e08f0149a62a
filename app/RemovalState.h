// Process-wide state of the removal: the counters that the phases add to and the flags that the
// run driver, the phases and the summary share. A run happens once per process, so nothing here
// is ever reset by the program; tests reset it with ResetRemovalState.
#pragma once

#include <cstdint>

#include "win32api.h"

struct RemovalCounterSet {
    std::int32_t ScannedFiles = 0;
    std::int32_t DeletedFiles = 0;
    std::int32_t RepairedFiles = 0;
    std::int32_t UndeletableFiles = 0;
    std::int32_t UnrepairedFiles = 0;  // files of the system the worm changed that stay as it left them
    std::int32_t PendingDeletions = 0;
    std::int32_t DeletedDirectories = 0;
    std::int32_t TerminatedProcesses = 0;
    std::int32_t TerminatedThreads = 0;
    std::int32_t FixedRegistryEntries = 0;
    std::int32_t RemovedGroupMembers = 0;
    std::int32_t DisabledAccounts = 0;
    std::int32_t StoppedServices = 0;
    std::int32_t RemovedServices = 0;
};

extern RemovalCounterSet RemovalCounters;

// Run options that phases without access to the main dialog read.
extern int SilentMode;
extern int NoFileScan;
extern int NoVulnCheck;
extern int NoCancel;

// A run under /DETECT: every phase finds and logs, none changes anything.
extern int DetectOnly;

extern int ThreatFound;      // something was found or removed before the post-scan operations
extern int RebootNeeded;     // a restart is needed to finish
extern int CancelRequested;  // the user confirmed Cancel during the drive walk
extern std::int32_t MaxPathLength;
// Guards the Cancel confirmation against a second one while it is open; -1 when none is.
extern LONG CancelGate;

// The process exit code: 0 unless a switch of ours asks for a result (/DETECT: 1 when the threat
// was found; kRunIncomplete when the run could not say).
extern int RunExitCode;
constexpr int kRunIncomplete = 2;

void ResetRemovalState();
