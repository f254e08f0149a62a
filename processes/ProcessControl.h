// Suspending and terminating processes and threads of other programs by their ids.
#pragma once

#include "processes/SnapshotCursor.h"

// The rights that NT 4.0 to XP know as "all access"; later headers define wider values that those
// systems refuse.
constexpr DWORD kProcessAllAccess = 0x1F0FFF;
constexpr DWORD kThreadAllAccess = 0x1F03FF;

// Suspends every thread of the current process of `process`; true when each was opened and
// suspended.
bool SuspendProcessThreads(ProcessCursor* process);
bool SuspendThreadById(DWORD threadId);
// Waits up to five seconds for the process to end; the result is that of the termination.
bool TerminateProcessById(DWORD processId);
bool TerminateThreadById(DWORD threadId);
