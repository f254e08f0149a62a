#include "security/PrivilegeNames.h"

#include "machine/NoCase.h"

namespace win32 {
namespace {

// The identifiers are fixed across Windows NT systems: the low part counts up from 2.
const char* const kPrivilegeNames[] = {
    "SeCreateTokenPrivilege",        "SeAssignPrimaryTokenPrivilege",   "SeLockMemoryPrivilege",
    "SeIncreaseQuotaPrivilege",      "SeMachineAccountPrivilege",       "SeTcbPrivilege",
    "SeSecurityPrivilege",           "SeTakeOwnershipPrivilege",        "SeLoadDriverPrivilege",
    "SeSystemProfilePrivilege",      "SeSystemtimePrivilege",           "SeProfileSingleProcessPrivilege",
    "SeIncreaseBasePriorityPrivilege", "SeCreatePagefilePrivilege",     "SeCreatePermanentPrivilege",
    "SeBackupPrivilege",             "SeRestorePrivilege",              "SeShutdownPrivilege",
    "SeDebugPrivilege",              "SeAuditPrivilege",                "SeSystemEnvironmentPrivilege",
    "SeChangeNotifyPrivilege",       "SeRemoteShutdownPrivilege",       "SeUndockPrivilege",
    "SeSyncAgentPrivilege",          "SeEnableDelegationPrivilege",     "SeManageVolumePrivilege",
    "SeImpersonatePrivilege",        "SeCreateGlobalPrivilege",
};

}  // namespace

std::optional<LUID> PrivilegeValue(std::string_view name) {
    DWORD value = 2;
    for (const char* known : kPrivilegeNames) {
        if (EqualNoCase(name, known)) return LUID{value, 0};
        ++value;
    }
    return std::nullopt;
}

}  // namespace win32
