// advapi32 security: security identifiers (SIDs), access tokens and privileges, with the values
// and layouts Windows documents.
#pragma once

#include "win32/types.h"

using PSID = void*;

typedef struct _SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];  // a 48-bit number, most significant byte first
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

typedef struct _SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];  // SubAuthorityCount of them
} SID, *PISID;

#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15

#define SECURITY_NULL_SID_AUTHORITY {0, 0, 0, 0, 0, 0}
#define SECURITY_WORLD_SID_AUTHORITY {0, 0, 0, 0, 0, 1}
#define SECURITY_LOCAL_SID_AUTHORITY {0, 0, 0, 0, 0, 2}
#define SECURITY_CREATOR_SID_AUTHORITY {0, 0, 0, 0, 0, 3}
#define SECURITY_NT_AUTHORITY {0, 0, 0, 0, 0, 5}

#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020UL
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220UL
#define DOMAIN_ALIAS_RID_USERS 0x00000221UL
#define DOMAIN_ALIAS_RID_GUESTS 0x00000222UL
#define DOMAIN_ALIAS_RID_POWER_USERS 0x00000223UL

typedef enum _SID_NAME_USE {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup,
    SidTypeDeletedAccount,
    SidTypeInvalid,
    SidTypeUnknown,
    SidTypeComputer,
    SidTypeLabel
} SID_NAME_USE, *PSID_NAME_USE;

typedef struct _SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES, *PSID_AND_ATTRIBUTES;

typedef struct _TOKEN_USER {
    SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

typedef struct _TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];  // GroupCount of them
} TOKEN_GROUPS, *PTOKEN_GROUPS;

typedef struct _LUID {
    DWORD LowPart;
    LONG HighPart;
} LUID, *PLUID;

typedef struct _LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
} LUID_AND_ATTRIBUTES, *PLUID_AND_ATTRIBUTES;

typedef struct _TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];  // PrivilegeCount of them
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;

typedef enum _TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups,
    TokenPrivileges,
    TokenOwner,
    TokenPrimaryGroup,
    TokenDefaultDacl,
    TokenSource,
    TokenType,
    TokenImpersonationLevel,
    TokenStatistics
} TOKEN_INFORMATION_CLASS, *PTOKEN_INFORMATION_CLASS;

// Access rights of a token.
#define TOKEN_ASSIGN_PRIMARY 0x0001UL
#define TOKEN_DUPLICATE 0x0002UL
#define TOKEN_IMPERSONATE 0x0004UL
#define TOKEN_QUERY 0x0008UL
#define TOKEN_QUERY_SOURCE 0x0010UL
#define TOKEN_ADJUST_PRIVILEGES 0x0020UL
#define TOKEN_ADJUST_GROUPS 0x0040UL
#define TOKEN_ADJUST_DEFAULT 0x0080UL
#define TOKEN_ADJUST_SESSIONID 0x0100UL
#define TOKEN_ALL_ACCESS 0x000F01FFUL

// Attributes of a token's groups.
#define SE_GROUP_MANDATORY 0x00000001UL
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002UL
#define SE_GROUP_ENABLED 0x00000004UL
#define SE_GROUP_OWNER 0x00000008UL
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010UL
#define SE_GROUP_RESOURCE 0x20000000UL
#define SE_GROUP_LOGON_ID 0xC0000000UL

// Attributes of a token's privileges.
#define SE_PRIVILEGE_ENABLED_BY_DEFAULT 0x00000001UL
#define SE_PRIVILEGE_ENABLED 0x00000002UL
#define SE_PRIVILEGE_REMOVED 0x00000004UL
#define SE_PRIVILEGE_USED_FOR_ACCESS 0x80000000UL

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY identifierAuthority, BYTE subAuthorityCount,
                                     DWORD subAuthority0, DWORD subAuthority1, DWORD subAuthority2,
                                     DWORD subAuthority3, DWORD subAuthority4, DWORD subAuthority5,
                                     DWORD subAuthority6, DWORD subAuthority7, PSID* sid);
// Returns null on success, the SID otherwise.
PVOID WINAPI FreeSid(PSID sid);
BOOL WINAPI EqualSid(PSID sid1, PSID sid2);
BOOL WINAPI LookupAccountSidA(LPCSTR systemName, PSID sid, LPSTR name, LPDWORD nameLength, LPSTR domainName,
                              LPDWORD domainNameLength, PSID_NAME_USE use);

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                                DWORD informationLength, PDWORD returnLength);
BOOL WINAPI LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid);
// Succeeds also when the token lacks a privilege it was asked to change; the last error then
// reads ERROR_NOT_ALL_ASSIGNED, otherwise ERROR_SUCCESS.
BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState,
                                  DWORD bufferLength, PTOKEN_PRIVILEGES previousState, PDWORD returnLength);
