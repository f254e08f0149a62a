// What a run under /DETECT found: each phase decides in one place that an object would be acted
// on, and hands it here instead of acting. The line is the phase's own subject followed by
// "(found)"; the counts make the outcome and the exit code. Each found line is an action of the
// run, with the result "found", so that the report lists what a removal run would act on.
#pragma once

#include <cstdint>

#include "app/ActionLog.h"

enum class FoundKind { Process, Thread, File, RegistryEntry, HostsFile, Library };

struct FoundCounterSet {
    std::int32_t Processes = 0;
    std::int32_t Threads = 0;
    std::int32_t Files = 0;
    std::int32_t RegistryEntries = 0;
    std::int32_t HostsLines = 0;
    std::int32_t Libraries = 0;
};

extern FoundCounterSet FoundCounters;

// Counts `amount` objects of `kind` (one process, or the hosts file's lines) and logs the line that
// `format` makes as the action found on `object`.
void RecordFound(FoundKind kind, std::int32_t amount, const ActionObject& object, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Whether anything at all was found.
bool AnythingFound();
