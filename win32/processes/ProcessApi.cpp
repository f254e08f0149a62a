// kernel32: opening the machine's processes and threads, suspending and terminating them, and
// reading their state.

#include "kernel32/Exports.h"
#include "processes/MachineProcesses.h"
#include "processes/SystemArea.h"
#include "win32/errors.h"
#include "win32/kernel32.h"
#include "win32/process.h"

using namespace win32;

namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
    DWORD error = 0;
    HANDLE handle = OpenMachineProcess(processId, desiredAccess, error);
    if (handle == nullptr) SetLastError(error);
    return handle;
}

HANDLE WINAPI OpenThread(DWORD desiredAccess, BOOL, DWORD threadId) {
    DWORD error = 0;
    HANDLE handle = OpenMachineThread(threadId, desiredAccess, error);
    if (handle == nullptr) SetLastError(error);
    return handle;
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode) {
    DWORD error = 0;
    ProcessConfig* target = ProcessOfHandle(process, PROCESS_TERMINATE, error);
    if (target == nullptr) return Fail(error);
    error = TerminateMachineProcess(*target, exitCode);
    return error == 0 ? TRUE : Fail(error);
}

BOOL WINAPI TerminateThread(HANDLE thread, DWORD exitCode) {
    DWORD error = 0;
    ThreadRef target = ThreadOfHandle(thread, THREAD_TERMINATE, error);
    if (!target) return Fail(error);
    error = TerminateMachineThread(target, exitCode);
    return error == 0 ? TRUE : Fail(error);
}

DWORD WINAPI SuspendThread(HANDLE thread) {
    DWORD error = 0;
    ThreadRef target = ThreadOfHandle(thread, THREAD_SUSPEND_RESUME, error);
    DWORD previous = target ? SuspendMachineThread(target, error) : 0xFFFFFFFF;
    if (previous == 0xFFFFFFFF) SetLastError(error);
    return previous;
}

DWORD WINAPI ResumeThread(HANDLE thread) {
    DWORD error = 0;
    ThreadRef target = ThreadOfHandle(thread, THREAD_SUSPEND_RESUME, error);
    if (!target) {
        SetLastError(error);
        return 0xFFFFFFFF;
    }
    return ResumeMachineThread(target);
}

// The registers of a thread that waits in the system: its stack pointer a little below its
// stack's base, its instruction pointer at its start. Nothing ever runs, so they never change.
BOOL WINAPI GetThreadContext(HANDLE thread, LPCONTEXT context) {
    DWORD error = 0;
    ThreadRef target = ThreadOfHandle(thread, THREAD_GET_CONTEXT, error);
    if (!target) return Fail(error);
    if (context == nullptr) return Fail(ERROR_NOACCESS);
    if (target.process->terminated || target.Thread().terminated) return Fail(ERROR_ACCESS_DENIED);
    constexpr DWORD kFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
    const DWORD wanted = context->ContextFlags;
    if ((wanted & CONTEXT_AMD64) == 0) return Fail(ERROR_INVALID_PARAMETER);
    if ((wanted & CONTEXT_CONTROL & ~CONTEXT_AMD64) != 0) {
        context->SegCs = 0x33;
        context->SegSs = 0x2B;
        context->EFlags = 0x246;
        context->Rsp = StackBase(target.index) - 0x100;
        context->Rip = target.Thread().startAddress;
    }
    if ((wanted & CONTEXT_INTEGER & ~CONTEXT_AMD64) != 0) {
        context->Rax = context->Rcx = context->Rdx = context->Rbx = context->Rbp = context->Rsi = context->Rdi = 0;
        context->R8 = context->R9 = context->R10 = context->R11 = 0;
        context->R12 = context->R13 = context->R14 = context->R15 = 0;
    }
    if ((wanted & CONTEXT_SEGMENTS & ~CONTEXT_AMD64) != 0) {
        context->SegDs = context->SegEs = context->SegGs = 0x2B;
        context->SegFs = 0x53;
    }
    context->ContextFlags = wanted & (kFlags | CONTEXT_AMD64);
    return TRUE;
}

BOOL WINAPI GetThreadSelectorEntry(HANDLE thread, DWORD, struct _LDT_ENTRY*) {
    DWORD error = 0;
    if (!ThreadOfHandle(thread, THREAD_QUERY_INFORMATION, error)) return Fail(error);
    return Fail(ERROR_NOT_SUPPORTED);
}

WIN32_EXPORT("KERNEL32.DLL", OpenProcess);
WIN32_EXPORT("KERNEL32.DLL", OpenThread);
WIN32_EXPORT("KERNEL32.DLL", TerminateProcess);
WIN32_EXPORT("KERNEL32.DLL", TerminateThread);
WIN32_EXPORT("KERNEL32.DLL", SuspendThread);
WIN32_EXPORT("KERNEL32.DLL", ResumeThread);
WIN32_EXPORT("KERNEL32.DLL", GetThreadContext);
WIN32_EXPORT("KERNEL32.DLL", GetThreadSelectorEntry);
