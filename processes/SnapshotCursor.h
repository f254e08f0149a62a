// The process snapshot library: lists of the processes of the computer and, for one process, of
// its threads, modules and committed memory regions. Every list is taken whole when it is created
// and is at the same time the collection and its cursor: it always stands on one element, and the
// element operations read that element. A creating operation returns a list standing on its first
// element, or null; never an empty list. The caller owns what it gets and ends it with Release.
//
// Addresses are pointer-sized, so that the same code reads 32-bit processes in the i686 build and
// 64-bit ones in the x86_64 build.
#pragma once

#include "win32api.h"

// Iteration over one snapshot. Clones share the snapshot's data, which lives until the last cursor
// on it is released.
class SnapshotCursor {
public:
    virtual void Release() = 0;
    // A second cursor over the same data, standing on the first element; null when out of memory.
    virtual SnapshotCursor* Clone() = 0;
    virtual bool IsEmpty() = 0;
    virtual bool IsFirst() = 0;
    virtual bool IsLast() = 0;
    // False, the cursor unchanged, at the last element.
    virtual bool MoveNext() = 0;
    // False, the cursor unchanged, at the first element.
    virtual bool MovePrev() = 0;
    virtual bool MoveFirst() = 0;
    // False on an empty list.
    virtual bool MoveLast() = 0;
    virtual DWORD Count() = 0;

protected:
    virtual ~SnapshotCursor() = default;
};

// Where a thread's stack lies, read from its context and its thread information block.
struct ThreadStackInfo {
    ULONG_PTR StackLimit;
    ULONG_PTR StackPointer;
    ULONG_PTR StackTop;  // the block's StackBase minus 1
    ULONG_PTR TibAddress;
};

class ThreadCursor : public virtual SnapshotCursor {
public:
    virtual DWORD ThreadId() = 0;
    virtual DWORD OwnerProcessId() = 0;
    virtual LONG BasePriority() = 0;
    virtual LONG PriorityDelta() = 0;
    // The routine the thread was started at; 0 when none can be found.
    virtual ULONG_PTR StartAddress() = 0;
    virtual DWORD Reserved() = 0;
    // Null when the thread's context or information block cannot be read; owned by the cursor.
    virtual const ThreadStackInfo* StackInfo() = 0;
    virtual bool Terminate() = 0;
};

class ModuleCursor : public virtual SnapshotCursor {
public:
    virtual DWORD OwnerProcessId() = 0;
    // Base name of the module file; "" on failure. Text stays valid until the next call or Release.
    virtual const char* Name() = 0;
    // Full path of the module file; null on failure.
    virtual const char* Path() = 0;
    virtual ULONG_PTR BaseAddress() = 0;
    // Last byte of the module image.
    virtual ULONG_PTR EndAddress() = 0;
    // Stands on the module whose image holds `address`; false, the cursor unchanged, if none.
    virtual bool Seek(ULONG_PTR address) = 0;
    // Stands on the process's executable; false when its base is unknown.
    virtual bool SeekMainModule() = 0;
    virtual bool IsMainModule() = 0;
};

// Access bits of a memory region.
enum : DWORD {
    RegionReadable = 0x1,
    RegionWritable = 0x2,
    RegionExecutable = 0x4,
    RegionImage = 0x8,
};

class RegionCursor : public virtual SnapshotCursor {
public:
    virtual DWORD OwnerProcessId() = 0;
    virtual DWORD Access() = 0;
    virtual ULONG_PTR BaseAddress() = 0;
    virtual ULONG_PTR EndAddress() = 0;
    virtual bool Seek(ULONG_PTR address) = 0;
    // A value the caller keeps per region, 0 after creation.
    virtual DWORD Tag() = 0;
    // Stores `value` as the current region's tag and returns the old one.
    virtual DWORD SetTag(DWORD value) = 0;
};

class ProcessCursor : public virtual SnapshotCursor {
public:
    virtual DWORD ProcessId() = 0;
    virtual DWORD ParentProcessId() = 0;
    // The image's file name; never null. Text stays valid until the next call or Release.
    virtual const char* Name() = 0;
    // The image's full path; null when it cannot be read.
    virtual const char* Path() = 0;
    virtual LONG BasePriority() = 0;
    virtual DWORD ThreadCount() = 0;
    virtual RegionCursor* GetMemoryRegions() = 0;
    virtual ModuleCursor* GetModules() = 0;
    virtual ThreadCursor* GetThreads() = 0;
    virtual bool Terminate() = 0;
};

// The processes running now: from the kernel's process table on NT 4, 2000 and XP, otherwise (and
// when that table yields nothing) from a Toolhelp snapshot; with `nativeOnly`, never from Toolhelp.
// On the NT family it enables SeDebugPrivilege first. Null when no list can be had.
ProcessCursor* OpenProcessList(BYTE nativeOnly);

// Sets one privilege of an open token. `previousOut` (may be null) receives 1 when it was enabled
// before. False when the token does not hold it or a token call fails.
bool EnableTokenPrivilege(HANDLE token, const char* privilegeName, bool enable, BYTE* previousOut);

// The routine that `threads`' current thread runs, found through the runtime library's thread
// wrapper when the thread was started by one; otherwise its plain start address; 0 when none.
// `modules` is the module list of the same process and may be null.
ULONG_PTR ResolveThreadStart(ThreadCursor* threads, ModuleCursor* modules);
