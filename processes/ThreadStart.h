// Finding the routine a thread of any process was started at: the kernel's record, the place
// on the thread's stack where Windows' thread start keeps it (measured once on threads of our
// own), and the thread's stack as its context and information block describe it.
#pragma once

#include "processes/SnapshotCursor.h"

// The distances below a stack's top (StackBase - 1) at which the start routine lies, measured
// once per run; 0 while not measured or not found.
struct ThreadStartOffsets {
    ULONG_PTR CreatedThread;
    ULONG_PTR MainThread;
};
extern ThreadStartOffsets StartOffsets;

// Measures the offsets while the created-thread one is still unknown.
void MeasureStartOffsetsOnce();

// The last stack description read, for the (process, thread) pair it belongs to.
class StackInfoCache {
public:
    const ThreadStackInfo* Read(DWORD processId, DWORD threadId);

private:
    ThreadStackInfo info_{};
    DWORD processId_ = 0;
    DWORD threadId_ = 0;
};

// The start address read from the measured place on the stack of `thread`'s current thread; 0
// when the offsets are unknown or the stack cannot be read.
ULONG_PTR ProbeStartAddress(ThreadCursor& thread);

// The thread's stack pointer and the address of its information block, from its context; the
// one place where the i686 build (selector of FS) and the x86_64 build (basic information) differ.
bool ReadThreadStackRegisters(HANDLE thread, ULONG_PTR& stackPointer, ULONG_PTR& blockAddress);
