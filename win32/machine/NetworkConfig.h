// What machine.json says about the computer's local accounts and the descriptors of its shares,
// and what the run has changed in them since; changes are written back to machine.json.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "win32/types.h"

namespace win32 {

struct LocalUser {
    std::string name;
    bool disabled = false;
    std::string comment;
    DWORD privilege = 1;         // USER_PRIV_USER
    bool setInfoDenied = false;  // NetUserSetInfo is refused with ERROR_ACCESS_DENIED
};

struct LocalGroup {
    std::string name;
    std::vector<std::string> members;  // "name" for an account of this computer, else "DOMAIN\name"
    bool deleteMembersDenied = false;  // NetLocalGroupDelMembers is refused with ERROR_ACCESS_DENIED
};

struct SharePermission {
    std::string trustee;  // an account's name ("Everyone", "Administrators") or a SID ("S-1-5-21-...")
    DWORD access = 0;
    bool deny = false;
};

struct ShareSecurity {
    std::string name;
    std::optional<std::vector<SharePermission>> permissions;  // none: the share has no descriptor
    bool setInfoDenied = false;  // NetShareSetInfo and NetShareDel are refused with ERROR_ACCESS_DENIED
};

struct NetworkConfig {
    std::string computerName = "WORKSTATION";
    std::vector<LocalUser> users;
    std::vector<LocalGroup> groups;
    std::vector<ShareSecurity> shares;
    // The hidden drive shares ("C$"); none given: one for each fixed drive.
    std::optional<std::vector<std::string>> administrativeShares;
};

// Reads "computerName", "users", "groups", "shares" and "administrativeShares". Throws
// std::runtime_error with a message naming the file and the member.
NetworkConfig ParseNetworkConfig(const nlohmann::json& document, const std::string& fileName);

// The same members as machine.json writes them.
void WriteNetworkConfig(const NetworkConfig& config, nlohmann::json& document);

}  // namespace win32
