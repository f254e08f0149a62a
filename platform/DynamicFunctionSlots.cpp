// The binding entries of the wrapped functions and the slots that start at them.
#include "platform/DynamicFallbacks.h"
#include "platform/DynamicFunctions.h"
#include "platform/ProcedureCast.h"

namespace {

struct FunctionBinding {
    DynamicDll* module;
    const char* name;  // spelled as the module exports it
    FallbackGetter getter;
};

template <typename Pointer>
struct BindingEntry;

// The binding entry of one function has the function's own signature and calling convention:
// it resolves the function into its slot and passes the caller's arguments on.
template <typename Result, typename... Arguments>
struct BindingEntry<Result(WINAPI*)(Arguments...)> {
    using Pointer = Result(WINAPI*)(Arguments...);

    template <Pointer DynamicFunctionSlotSet::*Slot, const FunctionBinding& Binding>
    static Result WINAPI Call(Arguments... arguments) {
        FARPROC address =
            ResolveDynamicFunction(*Binding.module, Binding.name, &(DynamicFunctionSlots.*Slot), Binding.getter);
        return ProcedureAs<Pointer>(address)(arguments...);
    }
};

// In the order of DynamicFunctionSlotSet: module, function, stand-in getter.
#define DYNAMIC_FUNCTIONS(X)                                         \
    X(Advapi32Dll, AdjustTokenPrivileges, nullptr)                   \
    X(Advapi32Dll, CloseServiceHandle, nullptr)                      \
    X(Advapi32Dll, ControlService, nullptr)                          \
    X(Advapi32Dll, CreateServiceA, nullptr)                          \
    X(Advapi32Dll, CreateServiceW, nullptr)                          \
    X(Advapi32Dll, DeleteService, nullptr)                           \
    X(Advapi32Dll, EnumServicesStatusA, nullptr)                     \
    X(Advapi32Dll, EnumServicesStatusW, nullptr)                     \
    X(Advapi32Dll, GetTokenInformation, GetTokenInformationStandIn)  \
    X(Advapi32Dll, LookupPrivilegeValueA, nullptr)                   \
    X(Advapi32Dll, OpenProcessToken, OpenProcessTokenStandIn)        \
    X(Advapi32Dll, OpenSCManagerA, OpenSCManagerAStandIn)            \
    X(Advapi32Dll, OpenServiceA, nullptr)                            \
    X(Advapi32Dll, OpenServiceW, nullptr)                            \
    X(Advapi32Dll, OpenThreadToken, OpenThreadTokenStandIn)          \
    X(Advapi32Dll, RegFlushKey, RegFlushKeyStandIn)                  \
    X(Advapi32Dll, StartServiceA, nullptr)                           \
    X(Advapi32Dll, StartServiceW, nullptr)                           \
    X(Kernel32Dll, CloseHandle, nullptr)                             \
    X(Kernel32Dll, CreateFileA, nullptr)                             \
    X(Kernel32Dll, CreateFileMappingA, nullptr)                      \
    X(Kernel32Dll, CreateFileMappingW, nullptr)                      \
    X(Kernel32Dll, CreateFileW, nullptr)                             \
    X(Kernel32Dll, CreateToolhelp32Snapshot, CreateToolhelp32SnapshotStandIn) \
    X(Kernel32Dll, DeviceIoControl, nullptr)                         \
    X(Kernel32Dll, EnterCriticalSection, nullptr)                    \
    X(Kernel32Dll, FindResourceA, nullptr)                           \
    X(Kernel32Dll, FindResourceW, nullptr)                           \
    X(Kernel32Dll, FreeLibrary, nullptr)                             \
    X(Kernel32Dll, FreeResource, nullptr)                            \
    X(Kernel32Dll, GetCurrentProcess, nullptr)                       \
    X(Kernel32Dll, GetCurrentProcessId, nullptr)                     \
    X(Kernel32Dll, GetCurrentThread, nullptr)                        \
    X(Kernel32Dll, GetCurrentThreadId, nullptr)                      \
    X(Kernel32Dll, GetLastError, nullptr)                            \
    X(Kernel32Dll, GetModuleHandleA, nullptr)                        \
    X(Kernel32Dll, GetModuleHandleW, nullptr)                        \
    X(Kernel32Dll, GetTempFileNameA, nullptr)                        \
    X(Kernel32Dll, GetTempFileNameW, nullptr)                        \
    X(Kernel32Dll, GetTempPathA, nullptr)                            \
    X(Kernel32Dll, GetTempPathW, nullptr)                            \
    X(Kernel32Dll, GetThreadContext, nullptr)                        \
    X(Kernel32Dll, GetThreadSelectorEntry, nullptr)                  \
    X(Kernel32Dll, GetVersionExA, nullptr)                           \
    X(Kernel32Dll, GetVersionExW, nullptr)                           \
    X(Kernel32Dll, Heap32First, nullptr)                             \
    X(Kernel32Dll, Heap32ListFirst, nullptr)                         \
    X(Kernel32Dll, Heap32ListNext, nullptr)                          \
    X(Kernel32Dll, Heap32Next, nullptr)                              \
    X(Kernel32Dll, InitializeCriticalSection, nullptr)               \
    X(Kernel32Dll, LeaveCriticalSection, nullptr)                    \
    X(Kernel32Dll, LoadLibraryA, nullptr)                            \
    X(Kernel32Dll, LoadResource, nullptr)                            \
    X(Kernel32Dll, LocalAlloc, nullptr)                              \
    X(Kernel32Dll, LocalFree, nullptr)                               \
    X(Kernel32Dll, LockResource, nullptr)                            \
    X(Kernel32Dll, MapViewOfFile, nullptr)                           \
    X(Kernel32Dll, Module32First, nullptr)                           \
    X(Kernel32Dll, Module32Next, nullptr)                            \
    X(Kernel32Dll, MoveFileExA, MoveFileExAStandIn)                  \
    X(Kernel32Dll, OpenProcess, nullptr)                             \
    X(Kernel32Dll, OpenThread, OpenThreadStandIn)                    \
    X(Kernel32Dll, Process32First, nullptr)                          \
    X(Kernel32Dll, Process32Next, nullptr)                           \
    X(Kernel32Dll, ReadFile, nullptr)                                \
    X(Kernel32Dll, ReadProcessMemory, nullptr)                       \
    X(Kernel32Dll, ResumeThread, nullptr)                            \
    X(Kernel32Dll, SetLastError, nullptr)                            \
    X(Kernel32Dll, SizeofResource, nullptr)                          \
    X(Kernel32Dll, SuspendThread, nullptr)                           \
    X(Kernel32Dll, TerminateProcess, nullptr)                        \
    X(Kernel32Dll, TerminateThread, nullptr)                         \
    X(Kernel32Dll, Thread32First, nullptr)                           \
    X(Kernel32Dll, Thread32Next, nullptr)                            \
    X(Kernel32Dll, UnmapViewOfFile, nullptr)                         \
    X(Kernel32Dll, VirtualQueryEx, nullptr)                          \
    X(Kernel32Dll, WaitForSingleObject, nullptr)                     \
    X(Kernel32Dll, WriteFile, nullptr)                               \
    X(Kernel32Dll, WriteProcessMemory, nullptr)                      \
    X(NtdllDll, NtClose, nullptr)                                    \
    X(NtdllDll, NtOpenProcess, nullptr)                              \
    X(NtdllDll, NtOpenSection, nullptr)                              \
    X(NtdllDll, NtOpenThread, nullptr)                               \
    X(NtdllDll, NtQueryInformationProcess, nullptr)                  \
    X(NtdllDll, NtQueryInformationThread, nullptr)                   \
    X(NtdllDll, NtQuerySystemInformation, nullptr)                   \
    X(NtdllDll, NtQueryVirtualMemory, nullptr)                       \
    X(NtdllDll, NtReadVirtualMemory, nullptr)                        \
    X(NtdllDll, NtSetSystemInformation, nullptr)                     \
    X(NtdllDll, RtlNtStatusToDosError, nullptr)

#define DECLARE_BINDING(module, function, getter) constexpr FunctionBinding k##function{&module, #function, getter};
DYNAMIC_FUNCTIONS(DECLARE_BINDING)
#undef DECLARE_BINDING

#define ENTRY_OF(module, function, getter)                                                                  \
    .function = &BindingEntry<decltype(DynamicFunctionSlotSet::function)>::Call<&DynamicFunctionSlotSet::function, \
                                                                               k##function>,
constexpr DynamicFunctionSlotSet kBindingEntries = {DYNAMIC_FUNCTIONS(ENTRY_OF)};
#undef ENTRY_OF

}  // namespace

const DynamicFunctionSlotSet DynamicBindingEntries = kBindingEntries;
DynamicFunctionSlotSet DynamicFunctionSlots = kBindingEntries;
