// System functions that not every Windows from 95 to XP has (OpenThread, MoveFileExA, the token,
// service, ToolHelp and native functions), or that no reference places on each of them
// (RegFlushKey), are never imported: the program calls them through
// DynamicFunctionSlots. Each slot starts at a binding entry of its own; the first call through
// it loads the module, looks the function up by name, stores the address in the slot and goes
// on into it, so later calls go straight to the system. Eight functions have a stand-in for a
// module that lacks them; any other missing function throws _dynamic_dll_exception.
#pragma once

#include "win32api.h"

// A module of the wrapped functions, loaded on first need and freed at program exit.
struct DynamicDll {
    const char* Name;
    HMODULE Handle;
};

extern DynamicDll Advapi32Dll;
extern DynamicDll Kernel32Dll;
extern DynamicDll NtdllDll;

// Thrown (as a pointer to a heap object) when a wrapped function is missing and has no stand-in.
// Catch it as _dynamic_dll_exception* or as void*.
struct _dynamic_dll_exception {
    const char* FunctionName;
};

// Returns the stand-in's address, or null when there is none.
using FallbackGetter = FARPROC (*)();

// Loads `module` if it has no handle yet, finds `name` in it (or asks `getter` for a stand-in),
// stores the address in `slot` (the address of a function-pointer slot) and returns it. Throws
// _dynamic_dll_exception naming the function when neither gives an address.
FARPROC ResolveDynamicFunction(DynamicDll& module, const char* name, void* slot, FallbackGetter getter);

struct DynamicFunctionSlotSet {
    // ADVAPI32.DLL
    BOOL(WINAPI* AdjustTokenPrivileges)(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                                        PTOKEN_PRIVILEGES previousState, PDWORD returnLength);
    BOOL(WINAPI* CloseServiceHandle)(SC_HANDLE service);
    BOOL(WINAPI* ControlService)(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
    SC_HANDLE(WINAPI* CreateServiceA)(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName, DWORD access,
                                      DWORD serviceType, DWORD startType, DWORD errorControl, LPCSTR binaryPathName,
                                      LPCSTR loadOrderGroup, LPDWORD tagId, LPCSTR dependencies,
                                      LPCSTR serviceStartName, LPCSTR password);
    SC_HANDLE(WINAPI* CreateServiceW)(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD access,
                                      DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName,
                                      LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies,
                                      LPCWSTR serviceStartName, LPCWSTR password);
    BOOL(WINAPI* DeleteService)(SC_HANDLE service);
    BOOL(WINAPI* EnumServicesStatusA)(SC_HANDLE manager, DWORD serviceType, DWORD serviceState,
                                      LPENUM_SERVICE_STATUSA services, DWORD bufferSize, LPDWORD bytesNeeded,
                                      LPDWORD servicesReturned, LPDWORD resumeHandle);
    BOOL(WINAPI* EnumServicesStatusW)(SC_HANDLE manager, DWORD serviceType, DWORD serviceState,
                                      LPENUM_SERVICE_STATUSW services, DWORD bufferSize, LPDWORD bytesNeeded,
                                      LPDWORD servicesReturned, LPDWORD resumeHandle);
    BOOL(WINAPI* GetTokenInformation)(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                                      DWORD informationLength, PDWORD returnLength);
    BOOL(WINAPI* LookupPrivilegeValueA)(LPCSTR systemName, LPCSTR name, PLUID luid);
    BOOL(WINAPI* OpenProcessToken)(HANDLE process, DWORD desiredAccess, PHANDLE token);
    SC_HANDLE(WINAPI* OpenSCManagerA)(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess);
    SC_HANDLE(WINAPI* OpenServiceA)(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess);
    SC_HANDLE(WINAPI* OpenServiceW)(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
    BOOL(WINAPI* OpenThreadToken)(HANDLE thread, DWORD desiredAccess, BOOL openAsSelf, PHANDLE token);
    LONG(WINAPI* RegFlushKey)(HKEY key);
    BOOL(WINAPI* StartServiceA)(SC_HANDLE service, DWORD argumentCount, LPCSTR* arguments);
    BOOL(WINAPI* StartServiceW)(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments);

    // KERNEL32.DLL
    BOOL(WINAPI* CloseHandle)(HANDLE object);
    HANDLE(WINAPI* CreateFileA)(LPCSTR fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile);
    HANDLE(WINAPI* CreateFileMappingA)(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                       DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);
    HANDLE(WINAPI* CreateFileMappingW)(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                       DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCWSTR name);
    HANDLE(WINAPI* CreateFileW)(LPCWSTR fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile);
    HANDLE(WINAPI* CreateToolhelp32Snapshot)(DWORD flags, DWORD processId);
    BOOL(WINAPI* DeviceIoControl)(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inBufferSize,
                                  LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                                  LPOVERLAPPED overlapped);
    void(WINAPI* EnterCriticalSection)(LPCRITICAL_SECTION section);
    HRSRC(WINAPI* FindResourceA)(HMODULE module, LPCSTR name, LPCSTR type);
    HRSRC(WINAPI* FindResourceW)(HMODULE module, LPCWSTR name, LPCWSTR type);
    BOOL(WINAPI* FreeLibrary)(HMODULE module);
    BOOL(WINAPI* FreeResource)(HGLOBAL resourceData);
    HANDLE(WINAPI* GetCurrentProcess)();
    DWORD(WINAPI* GetCurrentProcessId)();
    HANDLE(WINAPI* GetCurrentThread)();
    DWORD(WINAPI* GetCurrentThreadId)();
    DWORD(WINAPI* GetLastError)();
    HMODULE(WINAPI* GetModuleHandleA)(LPCSTR moduleName);
    HMODULE(WINAPI* GetModuleHandleW)(LPCWSTR moduleName);
    UINT(WINAPI* GetTempFileNameA)(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName);
    UINT(WINAPI* GetTempFileNameW)(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
    DWORD(WINAPI* GetTempPathA)(DWORD size, LPSTR buffer);
    DWORD(WINAPI* GetTempPathW)(DWORD size, LPWSTR buffer);
    BOOL(WINAPI* GetThreadContext)(HANDLE thread, LPCONTEXT context);
    BOOL(WINAPI* GetThreadSelectorEntry)(HANDLE thread, DWORD selector, LPLDT_ENTRY entry);
    BOOL(WINAPI* GetVersionExA)(LPOSVERSIONINFOA versionInfo);
    BOOL(WINAPI* GetVersionExW)(LPOSVERSIONINFOW versionInfo);
    BOOL(WINAPI* Heap32First)(LPHEAPENTRY32 entry, DWORD processId, ULONG_PTR heapId);
    BOOL(WINAPI* Heap32ListFirst)(HANDLE snapshot, LPHEAPLIST32 list);
    BOOL(WINAPI* Heap32ListNext)(HANDLE snapshot, LPHEAPLIST32 list);
    BOOL(WINAPI* Heap32Next)(LPHEAPENTRY32 entry);
    void(WINAPI* InitializeCriticalSection)(LPCRITICAL_SECTION section);
    void(WINAPI* LeaveCriticalSection)(LPCRITICAL_SECTION section);
    HMODULE(WINAPI* LoadLibraryA)(LPCSTR fileName);
    HGLOBAL(WINAPI* LoadResource)(HMODULE module, HRSRC resource);
    HLOCAL(WINAPI* LocalAlloc)(UINT flags, SIZE_T bytes);
    HLOCAL(WINAPI* LocalFree)(HLOCAL memory);
    LPVOID(WINAPI* LockResource)(HGLOBAL resourceData);
    LPVOID(WINAPI* MapViewOfFile)(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
    BOOL(WINAPI* Module32First)(HANDLE snapshot, LPMODULEENTRY32 entry);
    BOOL(WINAPI* Module32Next)(HANDLE snapshot, LPMODULEENTRY32 entry);
    BOOL(WINAPI* MoveFileExA)(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
    HANDLE(WINAPI* OpenProcess)(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
    HANDLE(WINAPI* OpenThread)(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId);
    BOOL(WINAPI* Process32First)(HANDLE snapshot, LPPROCESSENTRY32 entry);
    BOOL(WINAPI* Process32Next)(HANDLE snapshot, LPPROCESSENTRY32 entry);
    BOOL(WINAPI* ReadFile)(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                           LPOVERLAPPED overlapped);
    BOOL(WINAPI* ReadProcessMemory)(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T size, SIZE_T* bytesRead);
    DWORD(WINAPI* ResumeThread)(HANDLE thread);
    void(WINAPI* SetLastError)(DWORD code);
    DWORD(WINAPI* SizeofResource)(HMODULE module, HRSRC resource);
    DWORD(WINAPI* SuspendThread)(HANDLE thread);
    BOOL(WINAPI* TerminateProcess)(HANDLE process, UINT exitCode);
    BOOL(WINAPI* TerminateThread)(HANDLE thread, DWORD exitCode);
    BOOL(WINAPI* Thread32First)(HANDLE snapshot, LPTHREADENTRY32 entry);
    BOOL(WINAPI* Thread32Next)(HANDLE snapshot, LPTHREADENTRY32 entry);
    BOOL(WINAPI* UnmapViewOfFile)(LPCVOID baseAddress);
    SIZE_T(WINAPI* VirtualQueryEx)(HANDLE process, LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length);
    DWORD(WINAPI* WaitForSingleObject)(HANDLE object, DWORD milliseconds);
    BOOL(WINAPI* WriteFile)(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                            LPOVERLAPPED overlapped);
    BOOL(WINAPI* WriteProcessMemory)(HANDLE process, LPVOID address, LPCVOID buffer, SIZE_T size,
                                     SIZE_T* bytesWritten);

    // NTDLL.DLL
    NTSTATUS(NTAPI* NtClose)(HANDLE handle);
    NTSTATUS(NTAPI* NtOpenProcess)(PHANDLE process, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                   PCLIENT_ID clientId);
    NTSTATUS(NTAPI* NtOpenSection)(PHANDLE section, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
    NTSTATUS(NTAPI* NtOpenThread)(PHANDLE thread, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                  PCLIENT_ID clientId);
    NTSTATUS(NTAPI* NtQueryInformationProcess)(HANDLE process, PROCESSINFOCLASS informationClass, PVOID information,
                                               ULONG informationLength, PULONG returnLength);
    NTSTATUS(NTAPI* NtQueryInformationThread)(HANDLE thread, THREADINFOCLASS informationClass, PVOID information,
                                              ULONG informationLength, PULONG returnLength);
    NTSTATUS(NTAPI* NtQuerySystemInformation)(SYSTEM_INFORMATION_CLASS informationClass, PVOID information,
                                              ULONG informationLength, PULONG returnLength);
    // The information class is an enumeration that no system header here declares; it is passed
    // as the 32-bit value it is.
    NTSTATUS(NTAPI* NtQueryVirtualMemory)(HANDLE process, PVOID address, ULONG informationClass, PVOID information,
                                          SIZE_T informationLength, PSIZE_T returnLength);
    NTSTATUS(NTAPI* NtReadVirtualMemory)(HANDLE process, PVOID address, PVOID buffer, SIZE_T size,
                                         PSIZE_T bytesRead);
    NTSTATUS(NTAPI* NtSetSystemInformation)(SYSTEM_INFORMATION_CLASS informationClass, PVOID information,
                                            ULONG informationLength);
    ULONG(NTAPI* RtlNtStatusToDosError)(NTSTATUS status);
};

extern DynamicFunctionSlotSet DynamicFunctionSlots;
// Every slot at its binding entry: the slots as the program starts.
extern const DynamicFunctionSlotSet DynamicBindingEntries;

// Every slot back at its binding entry and every module freed, as at program start (tests only:
// a run binds each function once).
void ResetDynamicFunctions();
