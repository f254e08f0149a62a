// advapi32: the service control manager and the services it lists.
#pragma once

#include "win32/signatures.h"
#include "win32/types.h"

// Access rights of the manager.
#define SC_MANAGER_CONNECT 0x0001UL
#define SC_MANAGER_CREATE_SERVICE 0x0002UL
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004UL
#define SC_MANAGER_LOCK 0x0008UL
#define SC_MANAGER_QUERY_LOCK_STATUS 0x0010UL
#define SC_MANAGER_MODIFY_BOOT_CONFIG 0x0020UL
#define SC_MANAGER_ALL_ACCESS 0x000F003FUL

// Access rights of a service.
#define SERVICE_QUERY_CONFIG 0x0001UL
#define SERVICE_CHANGE_CONFIG 0x0002UL
#define SERVICE_QUERY_STATUS 0x0004UL
#define SERVICE_ENUMERATE_DEPENDENTS 0x0008UL
#define SERVICE_START 0x0010UL
#define SERVICE_STOP 0x0020UL
#define SERVICE_PAUSE_CONTINUE 0x0040UL
#define SERVICE_INTERROGATE 0x0080UL
#define SERVICE_USER_DEFINED_CONTROL 0x0100UL
#define SERVICE_ALL_ACCESS 0x000F01FFUL

// Service types, as the Type value of a service's key holds them.
#define SERVICE_KERNEL_DRIVER 0x00000001UL
#define SERVICE_FILE_SYSTEM_DRIVER 0x00000002UL
#define SERVICE_ADAPTER 0x00000004UL
#define SERVICE_RECOGNIZER_DRIVER 0x00000008UL
#define SERVICE_DRIVER 0x0000000BUL
#define SERVICE_WIN32_OWN_PROCESS 0x00000010UL
#define SERVICE_WIN32_SHARE_PROCESS 0x00000020UL
#define SERVICE_WIN32 0x00000030UL
#define SERVICE_INTERACTIVE_PROCESS 0x00000100UL

// Which services EnumServicesStatus lists.
#define SERVICE_ACTIVE 0x00000001UL
#define SERVICE_INACTIVE 0x00000002UL
#define SERVICE_STATE_ALL 0x00000003UL

// Current states.
#define SERVICE_STOPPED 0x00000001UL
#define SERVICE_START_PENDING 0x00000002UL
#define SERVICE_STOP_PENDING 0x00000003UL
#define SERVICE_RUNNING 0x00000004UL

// Controls, and the controls a service accepts.
#define SERVICE_CONTROL_STOP 0x00000001UL
#define SERVICE_CONTROL_PAUSE 0x00000002UL
#define SERVICE_CONTROL_CONTINUE 0x00000003UL
#define SERVICE_CONTROL_INTERROGATE 0x00000004UL
#define SERVICE_ACCEPT_STOP 0x00000001UL

struct _SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

struct _ENUM_SERVICE_STATUSA {
    LPSTR lpServiceName;
    LPSTR lpDisplayName;
    SERVICE_STATUS ServiceStatus;
};

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess);
// Lists the services of `serviceType` in `serviceState` from `*resumeHandle` on (0: the first),
// names and display names packed at the end of the buffer. When the buffer cannot take them all it
// returns those that fit, ERROR_MORE_DATA, the bytes the rest need and the resume point.
BOOL WINAPI EnumServicesStatusA(SC_HANDLE manager, DWORD serviceType, DWORD serviceState,
                                LPENUM_SERVICE_STATUSA services, DWORD bufferSize, LPDWORD bytesNeeded,
                                LPDWORD servicesReturned, LPDWORD resumeHandle);
SC_HANDLE WINAPI OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess);
BOOL WINAPI ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
// Marks the service for deletion: it leaves the database once it no longer runs.
BOOL WINAPI DeleteService(SC_HANDLE service);
BOOL WINAPI CloseServiceHandle(SC_HANDLE handle);
