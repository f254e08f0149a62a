#include "app/RemovalState.h"

#include "app/Findings.h"
#include "app/Log.h"
#include "app/Shortfalls.h"
#include "files/Quarantine.h"
#include "files/WalkReach.h"
#include "platform/DynamicFunctions.h"
#include "platform/Platform.h"
#include "registry/FixLines.h"
#include "registry/HiveSaving.h"

RemovalCounterSet RemovalCounters;
int SilentMode = 0;
int NoFileScan = 0;
int NoVulnCheck = 0;
int NoCancel = 0;
int DetectOnly = 0;
int ThreatFound = 0;
int RebootNeeded = 0;
int CancelRequested = 0;
std::int32_t MaxPathLength = 260;
LONG CancelGate = -1;
int RunExitCode = 0;

void ResetRemovalState() {
    RemovalCounters = {};
    SilentMode = NoFileScan = NoVulnCheck = NoCancel = 0;
    DetectOnly = ThreatFound = RebootNeeded = CancelRequested = RunExitCode = 0;
    FoundCounters = {};
    ResetShortfalls();
    ResetQuarantine();
    DriveWalkReach = {};
    ForgetFoundRegistryPlaces();
    ForgetFixedEntryHives();
    MaxPathLength = 260;
    CancelGate = -1;
    PlatformFlags = {};
    OfflineSystem = 0;
    ResetDynamicFunctions();
    ResetLog();
}
