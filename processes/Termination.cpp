// Ending a process or a thread of the list: the caller goes on only once it has really ended, so
// that files it held are free.
#include "platform/DynamicFunctions.h"
#include "processes/ChildLists.h"

bool EndProcessAndWait(DWORD processId) {
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    HANDLE process = system.OpenProcess(PROCESS_TERMINATE, FALSE, processId);
    if (process == nullptr) return false;
    bool ended = system.TerminateProcess(process, 0) != FALSE;
    if (ended) system.WaitForSingleObject(process, INFINITE);
    system.CloseHandle(process);
    return ended;
}

bool EndThreadAndWait(DWORD threadId) {
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    HANDLE thread = system.OpenThread(THREAD_TERMINATE, FALSE, threadId);
    if (thread == nullptr) return false;
    bool ended = system.TerminateThread(thread, 0) != FALSE;
    if (ended) system.WaitForSingleObject(thread, INFINITE);
    system.CloseHandle(thread);
    return ended;
}
