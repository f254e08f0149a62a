// What a run under /DETECT found: each phase decides in one place that an object would be acted
// on, and hands it here instead of acting. The line is the phase's own subject followed by
// "(found)"; the counts make the outcome and the exit code.
#pragma once

#include <cstdint>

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

// Counts `amount` objects of `kind` (one process, or the hosts file's lines) and writes the line
// that `format` makes to the log.
void RecordFound(FoundKind kind, std::int32_t amount, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Whether anything at all was found.
bool AnythingFound();
