#include "security/WellKnownAccounts.h"

#include "machine/NoCase.h"

namespace win32 {
namespace {

const WellKnownAccount kAccounts[] = {
    {"S-1-1-0", "Everyone", "", SidTypeWellKnownGroup},
    {"S-1-2-0", "LOCAL", "", SidTypeWellKnownGroup},
    {"S-1-3-0", "CREATOR OWNER", "", SidTypeWellKnownGroup},
    {"S-1-5-2", "NETWORK", "NT AUTHORITY", SidTypeWellKnownGroup},
    {"S-1-5-4", "INTERACTIVE", "NT AUTHORITY", SidTypeWellKnownGroup},
    {"S-1-5-6", "SERVICE", "NT AUTHORITY", SidTypeWellKnownGroup},
    {"S-1-5-11", "Authenticated Users", "NT AUTHORITY", SidTypeWellKnownGroup},
    {"S-1-5-18", "SYSTEM", "NT AUTHORITY", SidTypeWellKnownGroup},
    {"S-1-5-19", "LOCAL SERVICE", "NT AUTHORITY", SidTypeWellKnownGroup},
    {"S-1-5-20", "NETWORK SERVICE", "NT AUTHORITY", SidTypeWellKnownGroup},
    {"S-1-5-32-544", "Administrators", "BUILTIN", SidTypeAlias},
    {"S-1-5-32-545", "Users", "BUILTIN", SidTypeAlias},
    {"S-1-5-32-546", "Guests", "BUILTIN", SidTypeAlias},
    {"S-1-5-32-547", "Power Users", "BUILTIN", SidTypeAlias},
};

}  // namespace

std::optional<WellKnownAccount> WellKnownAccountBySid(std::string_view sidText) {
    for (const WellKnownAccount& account : kAccounts)
        if (sidText == account.sid) return account;
    return std::nullopt;
}

std::optional<WellKnownAccount> WellKnownAccountByName(std::string_view name) {
    for (const WellKnownAccount& account : kAccounts) {
        const std::string domain = account.domain;
        if (EqualNoCase(name, account.name) ||
            (!domain.empty() && EqualNoCase(name, domain + "\\" + account.name)))
            return account;
    }
    return std::nullopt;
}

}  // namespace win32
