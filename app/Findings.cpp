#include "app/Findings.h"

#include <cstdarg>
#include <cstdio>

#include "app/Log.h"

FoundCounterSet FoundCounters;

void RecordFound(FoundKind kind, std::int32_t amount, const ActionObject& object, const char* format, ...) {
    FoundCounterSet& c = FoundCounters;
    switch (kind) {
        case FoundKind::Process: c.Processes += amount; break;
        case FoundKind::Thread: c.Threads += amount; break;
        case FoundKind::File: c.Files += amount; break;
        case FoundKind::RegistryEntry: c.RegistryEntries += amount; break;
        case FoundKind::HostsFile: c.HostsLines += amount; break;
        case FoundKind::Library: c.Libraries += amount; break;
    }
    if (!RunBuffersAllocated()) return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(MessageBuffer, kMaxLineLength + 1, format, arguments);
    va_end(arguments);
    LogAction(object, ActionResult::Found);
}

bool AnythingFound() {
    const FoundCounterSet& c = FoundCounters;
    return c.Processes + c.Threads + c.Files + c.RegistryEntries + c.HostsLines + c.Libraries != 0;
}
