// The access token of the program's own process on the machine: its user, its groups with their
// attributes, and the privileges it holds, enabled or not. machine.json gives it as "token";
// without one the program runs with an administrator's token.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "security/SidBytes.h"
#include "win32/security.h"

namespace win32 {

struct TokenGroup {
    SidBytes sid;
    DWORD attributes = 0;  // SE_GROUP_*
    std::string account;   // "DOMAIN\name" for LookupAccountSid; empty when not given
};

struct TokenPrivilege {
    LUID luid{};
    DWORD attributes = 0;  // SE_PRIVILEGE_*
};

struct ProcessToken {
    SidBytes user;
    std::vector<TokenGroup> groups;
    std::vector<TokenPrivilege> privileges;
};

// A local administrator's token as Windows XP gives it at logon: Administrators enabled, and the
// administrator's privileges, most of them present but not enabled. `userSid` may be empty.
ProcessToken AdministratorToken(const std::string& userSid);

// Reads machine.json's "token" (null when absent: the administrator's token). Throws
// std::runtime_error naming the file and the fault.
ProcessToken ParseProcessToken(const nlohmann::json* token, const std::string& currentUser,
                               const std::string& fileName);

}  // namespace win32
