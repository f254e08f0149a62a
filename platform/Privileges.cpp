#include "platform/Privileges.h"

#include "platform/DynamicFunctions.h"
#include "platform/Platform.h"
#include "platform/ProcedureCast.h"

namespace {

constexpr DWORD kAccountNameSize = 520;

// A function of advapi32, looked up by name; null when the module lacks it.
template <typename Pointer>
Pointer Lookup(HMODULE module, const char* name) {
    return ProcedureAs<Pointer>(GetProcAddress(module, name));
}

struct SidFunctions {
    decltype(&AllocateAndInitializeSid) allocateAndInitializeSid;
    decltype(&OpenProcessToken) openProcessToken;
    decltype(&GetTokenInformation) getTokenInformation;
    decltype(&FreeSid) freeSid;
    decltype(&EqualSid) equalSid;
    decltype(&LookupAccountSidA) lookupAccountSid;

    explicit SidFunctions(HMODULE advapi)
        : allocateAndInitializeSid(Lookup<decltype(allocateAndInitializeSid)>(advapi, "AllocateAndInitializeSid")),
          openProcessToken(Lookup<decltype(openProcessToken)>(advapi, "OpenProcessToken")),
          getTokenInformation(Lookup<decltype(getTokenInformation)>(advapi, "GetTokenInformation")),
          freeSid(Lookup<decltype(freeSid)>(advapi, "FreeSid")),
          equalSid(Lookup<decltype(equalSid)>(advapi, "EqualSid")),
          lookupAccountSid(Lookup<decltype(lookupAccountSid)>(advapi, "LookupAccountSidA")) {}

    bool Complete() const {
        return allocateAndInitializeSid && openProcessToken && getTokenInformation && freeSid && equalSid &&
               lookupAccountSid;
    }
};

// Reads the token's groups into a block from GlobalAlloc; null with `error` set on failure.
PTOKEN_GROUPS ReadGroups(const SidFunctions& sids, HANDLE token, DWORD& error) {
    DWORD size = 0;
    if (!sids.getTokenInformation(token, TokenGroups, nullptr, 0, &size) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        error = GetLastError();
        return nullptr;
    }
    auto* groups = static_cast<PTOKEN_GROUPS>(GlobalAlloc(GPTR, size));
    if (groups == nullptr) {
        error = GetLastError();
        return nullptr;
    }
    if (!sids.getTokenInformation(token, TokenGroups, groups, size, &size)) {
        error = GetLastError();
        GlobalFree(groups);
        return nullptr;
    }
    return groups;
}

// Every group is looked at: one counts when its account can be named, it is the Administrators
// group, and it is enabled.
bool HoldsEnabledAdministrators(const SidFunctions& sids, const TOKEN_GROUPS& groups, PSID administrators) {
    bool holds = false;
    for (DWORD i = 0; i < groups.GroupCount; ++i) {
        char name[kAccountNameSize];
        char domain[kAccountNameSize];
        DWORD nameSize = kAccountNameSize;
        DWORD domainSize = kAccountNameSize;
        SID_NAME_USE use;
        const SID_AND_ATTRIBUTES& group = groups.Groups[i];
        if (sids.lookupAccountSid(nullptr, group.Sid, name, &nameSize, domain, &domainSize, &use) &&
            sids.equalSid(group.Sid, administrators) && (group.Attributes & SE_GROUP_ENABLED))
            holds = true;
    }
    return holds;
}

DWORD TestTokenGroups(const SidFunctions& sids, HANDLE token, DWORD* isAdministrator) {
    DWORD result = ERROR_SUCCESS;
    PTOKEN_GROUPS groups = ReadGroups(sids, token, result);
    if (groups == nullptr) return result;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!sids.allocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                       0, 0, 0, &administrators)) {
        result = GetLastError();
    } else {
        *isAdministrator = 0;
        if (HoldsEnabledAdministrators(sids, *groups, administrators)) *isAdministrator = 1;
    }
    if (GlobalFree(groups) != nullptr) result = GetLastError();
    if (administrators != nullptr) sids.freeSid(administrators);
    return result;
}

bool EnablePrivilege(const char* privilegeName) {
    if (!PlatformFlags.IsNT) return true;
    HMODULE advapi = LoadLibraryA("ADVAPI32.DLL");
    if (advapi == nullptr) return false;
    auto openProcessToken = Lookup<decltype(&OpenProcessToken)>(advapi, "OpenProcessToken");
    auto lookupPrivilegeValue = Lookup<decltype(&LookupPrivilegeValueA)>(advapi, "LookupPrivilegeValueA");
    auto adjustTokenPrivileges = Lookup<decltype(&AdjustTokenPrivileges)>(advapi, "AdjustTokenPrivileges");
    // A system without these functions has no privileges to withhold.
    bool enabled = true;
    if (openProcessToken && lookupPrivilegeValue && adjustTokenPrivileges) {
        HANDLE token = nullptr;
        if (!openProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
            enabled = false;
        } else {
            TOKEN_PRIVILEGES privileges = {};
            privileges.PrivilegeCount = 1;
            privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            // Whether the token held the privilege (ERROR_NOT_ALL_ASSIGNED) is not asked: the
            // call's success is the answer.
            enabled = lookupPrivilegeValue("", privilegeName, &privileges.Privileges[0].Luid) &&
                      adjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
            CloseHandle(token);
        }
    }
    FreeLibrary(advapi);
    return enabled;
}

}  // namespace

DWORD IsAdministrator(DWORD* isAdministrator) {
    // The library stays loaded: the process imports it anyway.
    HMODULE advapi = LoadLibraryA("advapi32.dll");
    if (advapi == nullptr) return ERROR_SUCCESS;
    SidFunctions sids(advapi);
    if (!sids.Complete()) return ERROR_SUCCESS;
    if (isAdministrator == nullptr) return ERROR_INVALID_PARAMETER;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    if (process == nullptr) return GetLastError();
    HANDLE token = nullptr;
    DWORD result = ERROR_SUCCESS;
    if (!sids.openProcessToken(process, TOKEN_QUERY, &token)) {
        result = GetLastError();
    } else {
        result = TestTokenGroups(sids, token, isAdministrator);
        CloseHandle(token);
    }
    CloseHandle(process);
    return result;
}

bool EnableDebugPrivilege() { return EnablePrivilege("SeDebugPrivilege"); }

bool EnableShutdownPrivilege() { return EnablePrivilege("SeShutdownPrivilege"); }

int SetPrivilege(const char* privilegeName, int enable) {
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    HANDLE token = nullptr;
    if (!system.OpenProcessToken(system.GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return 0;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    if (!system.LookupPrivilegeValueA(nullptr, privilegeName, &privileges.Privileges[0].Luid) ||
        !system.AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) {
        system.CloseHandle(token);
        return 0;
    }
    return system.CloseHandle(token) ? 1 : 0;
}
