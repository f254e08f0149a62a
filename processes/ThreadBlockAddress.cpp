// A 32-bit thread finds its information block through the FS selector's descriptor; a 64-bit
// thread has no such selector entry, and the kernel's basic information names the block instead.
#include "platform/DynamicFunctions.h"
#include "processes/NativeLayouts.h"
#include "processes/ThreadStart.h"

bool ReadThreadStackRegisters(HANDLE thread, ULONG_PTR& stackPointer, ULONG_PTR& blockAddress) {
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    CONTEXT context{};
#if defined(__i386__)
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_SEGMENTS;
    if (!system.GetThreadContext(thread, &context)) return false;
    LDT_ENTRY entry{};
    if (!system.GetThreadSelectorEntry(thread, context.SegFs, &entry)) return false;
    stackPointer = context.Esp;
    blockAddress = entry.BaseLow | (static_cast<ULONG_PTR>(entry.HighWord.Bytes.BaseMid) << 16) |
                   (static_cast<ULONG_PTR>(entry.HighWord.Bytes.BaseHi) << 24);
#else
    context.ContextFlags = CONTEXT_CONTROL;
    if (!system.GetThreadContext(thread, &context)) return false;
    NativeThreadBasicInformation basic{};
    if (!NT_SUCCESS(system.NtQueryInformationThread(thread, static_cast<THREADINFOCLASS>(kThreadBasicInformationClass),
                                                    &basic, sizeof basic, nullptr)))
        return false;
    stackPointer = context.Rsp;
    blockAddress = basic.TebBaseAddress;
#endif
    return blockAddress != 0;
}
