// What stands in for OpenThread on systems without it: Windows 95 and 98 get an emulation over
// the process's handle table, Windows NT 4 one over NtOpenThread; anything else fails.
#include "platform/DynamicFallbacks.h"
#include "platform/DynamicFunctions.h"
#include "platform/ProcedureCast.h"
#include "platform/Win9xOpenThread.h"

namespace {

HANDLE WINAPI OpenThreadFails(DWORD, BOOL, DWORD) {
    DynamicFunctionSlots.SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
}

HANDLE WINAPI Nt4OpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId) {
    OBJECT_ATTRIBUTES attributes = {};
    attributes.Length = sizeof attributes;
    attributes.Attributes = inheritHandle ? OBJ_INHERIT : 0;
    CLIENT_ID client = {};
    client.UniqueThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(threadId));
    HANDLE thread = nullptr;
    NTSTATUS status = DynamicFunctionSlots.NtOpenThread(&thread, desiredAccess, &attributes, &client);
    if (status == 0) return thread;
    DynamicFunctionSlots.SetLastError(DynamicFunctionSlots.RtlNtStatusToDosError(status));
    return nullptr;
}

}  // namespace

FARPROC OpenThreadStandIn() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!DynamicFunctionSlots.GetVersionExA(&version)) return ProcedureAddress(OpenThreadFails);
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && version.dwMinorVersion < 90)
        return PrepareWin9xOpenThread() ? ProcedureAddress(Win9xOpenThread) : ProcedureAddress(OpenThreadFails);
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion < 5)
        return ProcedureAddress(Nt4OpenThread);
    return ProcedureAddress(OpenThreadFails);
}
