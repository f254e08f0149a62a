// A thread started through _beginthread or _beginthreadex of a system runtime library starts in
// that library's wrapper, which was handed the real routine. A probe thread started the same way
// in our own process shows where the wrapper keeps it on the stack (directly, or in a block the
// stack points to); the same place on the other thread's stack then names its routine.
#include <cstring>

#include "files/PathForm.h"
#include "platform/DynamicFunctions.h"
#include "processes/SnapshotCursor.h"

namespace {

const char kRuntimePrefix[] = "MSVCR";
constexpr DWORD kWrapperCodeSearch = 256;

bool IsRuntimeName(const char* name) {
    return name != nullptr && StartsWithNoCase(name, std::strlen(name), kRuntimePrefix, sizeof kRuntimePrefix - 1);
}

// Whether `path` names a file directly inside the system directory.
bool InSystemDirectory(const char* path) {
    char directory[MAX_PATH];
    UINT length = GetSystemDirectoryA(directory, sizeof directory);
    if (path == nullptr || length == 0 || length >= sizeof directory) return false;
    if (!StartsWithNoCase(path, std::strlen(path), directory, length) || path[length] != '\\') return false;
    return std::strchr(path + length + 1, '\\') == nullptr;
}

// Whether the first bytes of the code at `routine` hold the address `value` at any byte position.
bool CodeHolds(FARPROC routine, ULONG_PTR value) {
    if (routine == nullptr) return false;
    const auto* code = reinterpret_cast<const BYTE*>(routine);
    for (DWORD at = 0; at + sizeof value <= kWrapperCodeSearch; ++at) {
        ULONG_PTR word;
        std::memcpy(&word, code + at, sizeof word);
        if (word == value) return true;
    }
    return false;
}

// Where the local copy of the runtime keeps a routine; Found is false when no probe ran.
RuntimeProbeResult ProbeRuntime(const char* runtimePath, ULONG_PTR start, ULONG_PTR remoteBase) {
    RuntimeProbeResult probe{};
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    HMODULE runtime = system.LoadLibraryA(runtimePath);
    if (runtime == nullptr) return probe;
    ULONG_PTR local = start - remoteBase + reinterpret_cast<ULONG_PTR>(runtime);
    FARPROC beginThread = GetProcAddress(runtime, "_beginthread");
    if (beginThread != nullptr) {
        if (CodeHolds(beginThread, local)) {
            RunRuntimeStartProbe(beginThread, nullptr, &probe);
        } else if (CodeHolds(GetProcAddress(runtime, "_beginthreadex"), local)) {
            RunRuntimeStartProbe(nullptr, GetProcAddress(runtime, "_beginthreadex"), &probe);
        }
    }
    system.FreeLibrary(runtime);
    return probe;
}

}  // namespace

ULONG_PTR ResolveThreadStart(ThreadCursor* threads, ModuleCursor* modules) {
    if (threads == nullptr) return 0;
    ULONG_PTR start = threads->StartAddress();
    if (modules == nullptr) return start;
    const ThreadStackInfo* stack = threads->StackInfo();
    if (start == 0) return 0;
    if (stack == nullptr) return start;
    ThreadStackInfo info = *stack;
    if (!modules->Seek(start) || !IsRuntimeName(modules->Name())) return start;
    ULONG_PTR remoteBase = modules->BaseAddress();
    const char* path = modules->Path();
    if (!InSystemDirectory(path)) return start;
    RuntimeProbeResult probe = ProbeRuntime(path, start, remoteBase);
    if (!probe.Found) return start;

    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    HANDLE process = system.OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, threads->OwnerProcessId());
    if (process == nullptr) return start;
    ULONG_PTR routine = 0;
    SIZE_T read = 0;
    bool found = system.ReadProcessMemory(process, reinterpret_cast<LPCVOID>(info.StackTop - probe.Distance), &routine,
                                          sizeof routine, &read) &&
                 read == sizeof routine;
    if (found && probe.Indirect) {
        ULONG_PTR block = routine;
        found = system.ReadProcessMemory(process, reinterpret_cast<LPCVOID>(block + probe.InnerOffset), &routine,
                                         sizeof routine, &read) &&
                read == sizeof routine;
    }
    system.CloseHandle(process);
    return found ? routine : start;
}
