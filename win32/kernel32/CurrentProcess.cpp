// The program's own process and thread on the machine.
#include "kernel32/Exports.h"
#include "kernel32/ProcessObject.h"
#include "machine/Machine.h"
#include "win32/process.h"

namespace win32 {
namespace {

constexpr DWORD kFirstFreeId = 3840;

// machine.json's processes end with the program's own, whose ids were drawn when it was read.
const ProcessConfig* OwnProcess() {
    if (!HasCurrentMachine() || CurrentMachine().Config().processes.empty()) return nullptr;
    return &CurrentMachine().Config().processes.back();
}

}  // namespace

DWORD OwnProcessId() { return OwnProcess() ? OwnProcess()->pid : kFirstFreeId; }
DWORD OwnThreadId() { return OwnProcess() ? OwnProcess()->threads.front().tid : kFirstFreeId + 4; }

}  // namespace win32

using namespace win32;

HANDLE WINAPI GetCurrentProcess() { return CurrentProcessPseudoHandle(); }

DWORD WINAPI GetCurrentProcessId() { return OwnProcessId(); }

HANDLE WINAPI GetCurrentThread() { return CurrentThreadPseudoHandle(); }

DWORD WINAPI GetCurrentThreadId() { return OwnThreadId(); }

WIN32_EXPORT("KERNEL32.DLL", GetCurrentProcess);
WIN32_EXPORT("KERNEL32.DLL", GetCurrentProcessId);
WIN32_EXPORT("KERNEL32.DLL", GetCurrentThread);
WIN32_EXPORT("KERNEL32.DLL", GetCurrentThreadId);
