// LookupAccountSidA: the names of the well-known SIDs, and of the token's own groups where
// machine.json names them.
#include <cstring>
#include <optional>
#include <string>

#include "kernel32/Exports.h"
#include "machine/Machine.h"
#include "security/LocalSystem.h"
#include "security/SidBytes.h"
#include "security/WellKnownAccounts.h"
#include "win32/errors.h"
#include "win32/security.h"

namespace {

using namespace win32;

struct Account {
    std::string name;
    std::string domain;
    SID_NAME_USE use;
};

std::optional<Account> WellKnownAccountOf(const std::string& sid) {
    std::optional<WellKnownAccount> account = WellKnownAccountBySid(sid);
    if (!account) return std::nullopt;
    return Account{account->name, account->domain, account->use};
}

// A group of the token that machine.json gives an account name ("DOMAIN\name").
std::optional<Account> TokenAccount(const void* sid) {
    for (const TokenGroup& group : CurrentMachine().Config().token.groups) {
        if (group.account.empty() || !SameSid(group.sid.data(), sid)) continue;
        size_t slash = group.account.find('\\');
        if (slash == std::string::npos) return Account{group.account, "", SidTypeGroup};
        return Account{group.account.substr(slash + 1), group.account.substr(0, slash), SidTypeGroup};
    }
    return std::nullopt;
}

}  // namespace

BOOL WINAPI LookupAccountSidA(LPCSTR systemName, PSID sid, LPSTR name, LPDWORD nameLength, LPSTR domainName,
                              LPDWORD domainNameLength, PSID_NAME_USE use) {
    if (!IsWellFormedSid(sid)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    if (nameLength == nullptr || domainNameLength == nullptr || use == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    if (!IsLocalSystemName(systemName)) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    std::optional<Account> account = WellKnownAccountOf(SidText(static_cast<const BYTE*>(sid)));
    if (!account) account = TokenAccount(sid);
    if (!account) {
        // Logon sessions and accounts that the machine does not know have no name.
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    if (name == nullptr || domainName == nullptr || *nameLength < account->name.size() + 1 ||
        *domainNameLength < account->domain.size() + 1) {
        *nameLength = static_cast<DWORD>(account->name.size() + 1);
        *domainNameLength = static_cast<DWORD>(account->domain.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(name, account->name.c_str(), account->name.size() + 1);
    std::memcpy(domainName, account->domain.c_str(), account->domain.size() + 1);
    *nameLength = static_cast<DWORD>(account->name.size());
    *domainNameLength = static_cast<DWORD>(account->domain.size());
    *use = account->use;
    return TRUE;
}

WIN32_EXPORT("ADVAPI32.DLL", LookupAccountSidA);
