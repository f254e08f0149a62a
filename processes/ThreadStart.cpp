#include "processes/ThreadStart.h"

#include "platform/DynamicFunctions.h"
#include "processes/NativeLayouts.h"

ThreadStartOffsets StartOffsets = {0, 0};

namespace {

constexpr DWORD kStackReadAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
constexpr DWORD kContextAccess = THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION;

bool ReadWord(HANDLE process, ULONG_PTR address, ULONG_PTR& word) {
    SIZE_T read = 0;
    return DynamicFunctionSlots.ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), &word, sizeof word,
                                                  &read) &&
           read == sizeof word;
}

}  // namespace

void MeasureStartOffsetsOnce() {
    if (StartOffsets.CreatedThread != 0) return;
    MeasureThreadStartOffsets(&StartOffsets.CreatedThread, &StartOffsets.MainThread);
}

const ThreadStackInfo* StackInfoCache::Read(DWORD processId, DWORD threadId) {
    if (processId == 0 || threadId == 0) return nullptr;
    if (processId == processId_ && threadId == threadId_) return &info_;
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    HANDLE process = system.OpenProcess(kStackReadAccess, FALSE, processId);
    if (process == nullptr) return nullptr;
    HANDLE thread = system.OpenThread(kContextAccess, FALSE, threadId);
    if (thread == nullptr) {
        system.CloseHandle(process);
        return nullptr;
    }
    const ThreadStackInfo* answer = nullptr;
    ULONG_PTR stackPointer = 0;
    ULONG_PTR blockAddress = 0;
    NativeThreadBlock block{};
    SIZE_T read = 0;
    if (ReadThreadStackRegisters(thread, stackPointer, blockAddress) &&
        system.ReadProcessMemory(process, reinterpret_cast<LPCVOID>(blockAddress), &block, sizeof block, &read) &&
        read == sizeof block && block.StackBase != 0) {
        info_ = {block.StackLimit, stackPointer, block.StackBase - 1, blockAddress};
        processId_ = processId;
        threadId_ = threadId;
        answer = &info_;
    }
    system.CloseHandle(thread);
    system.CloseHandle(process);
    return answer;
}

ULONG_PTR ProbeStartAddress(ThreadCursor& thread) {
    if (StartOffsets.CreatedThread == 0) return 0;
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    HANDLE process = system.OpenProcess(kStackReadAccess, FALSE, thread.OwnerProcessId());
    if (process == nullptr) return 0;
    ULONG_PTR start = 0;
    const ThreadStackInfo* stack = thread.StackInfo();
    if (stack != nullptr) {
        ULONG_PTR word = 0;
        // A list's first thread is taken for the process's first, which starts at the entry point.
        if (StartOffsets.MainThread != 0 && thread.IsFirst() &&
            ReadWord(process, stack->StackTop - StartOffsets.MainThread, word)) {
            start = word;
        } else if (ReadWord(process, stack->StackTop - StartOffsets.CreatedThread, word)) {
            start = word;
        }
    }
    system.CloseHandle(process);
    return start;
}
