// netapi32 (the NT family) and svrapi (the 9x family): local users and groups and the server's
// shares, with the layouts, levels and results Windows documents.
#pragma once

#include "win32/types.h"

using NET_API_STATUS = DWORD;
using LMSTR = LPWSTR;

#define NERR_Success 0
#define NERR_BufTooSmall 2123
#define NERR_InvalidComputer 2351
#define NERR_GroupNotFound 2220
#define NERR_UserNotFound 2221
#define NERR_NetNameNotFound 2310
#define NERR_ServerNotStarted 2114
#define ERROR_INVALID_LEVEL 124L
#define ERROR_NO_SUCH_MEMBER 1387L
#define ERROR_MEMBER_NOT_IN_ALIAS 1377L

// Flags of usri1_flags.
#define UF_SCRIPT 0x0001
#define UF_ACCOUNTDISABLE 0x0002
#define UF_NORMAL_ACCOUNT 0x0200

#define USER_PRIV_GUEST 0
#define USER_PRIV_USER 1
#define USER_PRIV_ADMIN 2

typedef struct _USER_INFO_1 {
    LPWSTR usri1_name;
    LPWSTR usri1_password;  // never given out: null from NetUserGetInfo
    DWORD usri1_password_age;
    DWORD usri1_priv;
    LPWSTR usri1_home_dir;
    LPWSTR usri1_comment;
    DWORD usri1_flags;
    LPWSTR usri1_script_path;
} USER_INFO_1, *PUSER_INFO_1, *LPUSER_INFO_1;

typedef struct _LOCALGROUP_MEMBERS_INFO_3 {
    LPWSTR lgrmi3_domainandname;
} LOCALGROUP_MEMBERS_INFO_3, *PLOCALGROUP_MEMBERS_INFO_3, *LPLOCALGROUP_MEMBERS_INFO_3;

#define STYPE_DISKTREE 0
#define STYPE_SPECIAL 0x80000000UL

typedef struct _SHARE_INFO_502 {
    LMSTR shi502_netname;
    DWORD shi502_type;
    LMSTR shi502_remark;
    DWORD shi502_permissions;
    DWORD shi502_max_uses;
    DWORD shi502_current_uses;
    LMSTR shi502_path;
    LMSTR shi502_passwd;
    DWORD shi502_reserved;
    void* shi502_security_descriptor;  // self-relative; null: the share has none
} SHARE_INFO_502, *PSHARE_INFO_502, *LPSHARE_INFO_502;

// Each works on the local computer only: `serverName` null or empty. Blocks they return are
// freed with NetApiBufferFree.
NET_API_STATUS WINAPI NetApiBufferFree(LPVOID buffer);
NET_API_STATUS WINAPI NetUserGetInfo(LPCWSTR serverName, LPCWSTR userName, DWORD level, LPBYTE* buffer);
// Level 1 changes the flags and the comment; a password in the record is refused
// (ERROR_NOT_SUPPORTED: an image keeps no passwords of its accounts).
NET_API_STATUS WINAPI NetUserSetInfo(LPCWSTR serverName, LPCWSTR userName, DWORD level, LPBYTE buffer,
                                     LPDWORD parmError);
NET_API_STATUS WINAPI NetLocalGroupDelMembers(LPCWSTR serverName, LPCWSTR groupName, DWORD level, LPBYTE buffer,
                                              DWORD totalEntries);
NET_API_STATUS WINAPI NetShareGetInfo(LMSTR serverName, LMSTR netName, DWORD level, LPBYTE* buffer);
// Level 502 replaces the share's security descriptor; its other fields are kept as they are.
NET_API_STATUS WINAPI NetShareSetInfo(LMSTR serverName, LMSTR netName, DWORD level, LPBYTE buffer,
                                      LPDWORD parmError);
NET_API_STATUS WINAPI NetShareDel(LMSTR serverName, LMSTR netName, DWORD reserved);

// svrapi.dll of Windows 95, 98 and ME exports its share functions under the same names as
// netapi32 with other arguments; they are reached through GetProcAddress with these types.
#define LM20_NNLEN 12
#define SHPWLEN 8

struct share_info_50 {
    char shi50_netname[LM20_NNLEN + 1];
    unsigned char shi50_type;
    unsigned short shi50_flags;
    char* shi50_remark;  // in the caller's buffer, after the record
    char* shi50_path;
    char shi50_rw_password[SHPWLEN + 1];
    char shi50_ro_password[SHPWLEN + 1];
};

using SvrShareGetInfoFunction = unsigned(WINAPI*)(const char* server, const char* netName, short level, char* buffer,
                                                  unsigned short bufferSize, unsigned short* totalAvailable);
using SvrShareSetInfoFunction = unsigned(WINAPI*)(const char* server, const char* netName, short level,
                                                  const char* buffer, unsigned short bufferSize, short parmNum);
using SvrShareDelFunction = unsigned(WINAPI*)(const char* server, const char* netName, unsigned short reserved);
