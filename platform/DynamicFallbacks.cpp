#include "platform/DynamicFallbacks.h"

#include "platform/DynamicFunctions.h"
#include "platform/ProcedureCast.h"

namespace {

void NotImplemented() { DynamicFunctionSlots.SetLastError(ERROR_CALL_NOT_IMPLEMENTED); }

BOOL WINAPI GetTokenInformationFails(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD) {
    NotImplemented();
    return FALSE;
}

BOOL WINAPI OpenProcessTokenFails(HANDLE, DWORD, PHANDLE token) {
    if (token != nullptr) *token = INVALID_HANDLE_VALUE;
    NotImplemented();
    return FALSE;
}

BOOL WINAPI OpenThreadTokenFails(HANDLE, DWORD, BOOL, PHANDLE token) {
    if (token != nullptr) *token = INVALID_HANDLE_VALUE;
    NotImplemented();
    return FALSE;
}

SC_HANDLE WINAPI OpenSCManagerAFails(LPCSTR, LPCSTR, DWORD) {
    NotImplemented();
    return nullptr;
}

HANDLE WINAPI CreateToolhelp32SnapshotFails(DWORD, DWORD) {
    NotImplemented();
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI MoveFileExAFails(LPCSTR, LPCSTR, DWORD) {
    NotImplemented();
    return FALSE;
}

LONG WINAPI RegFlushKeyFails(HKEY) {
    NotImplemented();
    return ERROR_CALL_NOT_IMPLEMENTED;
}

}  // namespace

FARPROC GetTokenInformationStandIn() { return ProcedureAddress(GetTokenInformationFails); }
FARPROC OpenProcessTokenStandIn() { return ProcedureAddress(OpenProcessTokenFails); }
FARPROC OpenThreadTokenStandIn() { return ProcedureAddress(OpenThreadTokenFails); }
FARPROC OpenSCManagerAStandIn() { return ProcedureAddress(OpenSCManagerAFails); }
FARPROC CreateToolhelp32SnapshotStandIn() { return ProcedureAddress(CreateToolhelp32SnapshotFails); }
FARPROC MoveFileExAStandIn() { return ProcedureAddress(MoveFileExAFails); }
FARPROC RegFlushKeyStandIn() { return ProcedureAddress(RegFlushKeyFails); }
