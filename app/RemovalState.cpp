#include "app/RemovalState.h"

#include "app/Log.h"
#include "platform/DynamicFunctions.h"
#include "platform/Platform.h"

RemovalCounterSet RemovalCounters;
int SilentMode = 0;
int NoFileScan = 0;
int NoVulnCheck = 0;
int NoCancel = 0;
int ThreatFound = 0;
int RebootNeeded = 0;
int CancelRequested = 0;
std::int32_t MaxPathLength = 260;
LONG CancelGate = -1;

void ResetRemovalState() {
    RemovalCounters = {};
    SilentMode = NoFileScan = NoVulnCheck = NoCancel = 0;
    ThreatFound = RebootNeeded = CancelRequested = 0;
    MaxPathLength = 260;
    CancelGate = -1;
    PlatformFlags = {};
    ResetDynamicFunctions();
    ResetLog();
}
