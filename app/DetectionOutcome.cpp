// The end of a run under /DETECT: what was found, in the counts a removal run would have printed
// as its work.
#include "app/Findings.h"
#include "app/Log.h"
#include "app/Outcome.h"
#include "app/RemovalState.h"
#include "app/ReportLines.h"
#include "app/Shortfalls.h"
#include "definition/ThreatDefinition.h"

UINT ReportDetectionOutcome() {
    const FoundCounterSet& found = FoundCounters;
    const char* name = Threat().ThreatDisplayName;
    SetStatusText("Procedure completed.");
    if (!AnythingFound()) return ReportNotFound();
    Report("%s has been found on your computer.", name);
    Report("The tool ran with /DETECT and changed nothing; run it without /DETECT to remove the threat.");
    ReportShortfalls();
    Report("%s", "");
    Report("Here is the report:");
    Report("%s", "");
    Report("The total number of the scanned files: %d", RemovalCounters.ScannedFiles);
    Report("The number of threat files found: %d", found.Files);
    Report("The number of threat processes found: %d", found.Processes);
    if (Threat().ThreadScan) Report("The number of threat threads found: %d", found.Threads);
    Report("The number of registry entries found: %d", found.RegistryEntries);
    if (found.HostsLines != 0) Report("The number of threat lines in the hosts file: %d", found.HostsLines);
    if (found.Libraries != 0) Report("The number of modified system files found: %d", found.Libraries);
    return MB_ICONWARNING;
}
