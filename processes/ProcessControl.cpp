// Each operation opens what it acts on by id, acts, and closes it again.
#include "processes/ProcessControl.h"

#include "platform/DynamicFunctions.h"

namespace {

constexpr DWORD kSuspendFailed = 0xFFFFFFFF;
// A terminated process is given this long to end before its handle is closed.
constexpr DWORD kTerminationWaitMilliseconds = 5000;

}  // namespace

bool SuspendProcessThreads(ProcessCursor* process) {
    ThreadCursor* threads = process->GetThreads();
    if (threads == nullptr) return false;
    bool everyThread = true;
    do {
        if (!SuspendThreadById(threads->ThreadId())) everyThread = false;
    } while (threads->MoveNext());
    threads->Release();
    return everyThread;
}

bool SuspendThreadById(DWORD threadId) {
    HANDLE thread = DynamicFunctionSlots.OpenThread(kThreadAllAccess, FALSE, threadId);
    if (thread == nullptr) return false;
    DWORD previousCount = SuspendThread(thread);
    CloseHandle(thread);
    return previousCount != kSuspendFailed;
}

bool TerminateProcessById(DWORD processId) {
    HANDLE process = OpenProcess(kProcessAllAccess, FALSE, processId);
    if (process == nullptr) return false;
    BOOL terminated = TerminateProcess(process, 0);
    // The caller reports why a termination was refused: the wait and the close keep that error.
    DWORD refusal = GetLastError();
    WaitForSingleObject(process, kTerminationWaitMilliseconds);
    CloseHandle(process);
    if (!terminated) SetLastError(refusal);
    return terminated != FALSE;
}

bool TerminateThreadById(DWORD threadId) {
    HANDLE thread = DynamicFunctionSlots.OpenThread(kThreadAllAccess, FALSE, threadId);
    if (thread == nullptr) return false;
    BOOL terminated = TerminateThread(thread, 0);
    DWORD refusal = GetLastError();
    CloseHandle(thread);
    if (!terminated) SetLastError(refusal);
    return terminated != FALSE;
}
