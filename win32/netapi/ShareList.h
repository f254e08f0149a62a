// The shares of an NT-family server: one per value of lanmanserver\Shares in the SYSTEM hive
// (its data a REG_MULTI_SZ of "Path=", "Remark=", "Type=", "MaxUses=" lines), and the hidden
// drive shares, with the descriptors machine.json gives them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine/NetworkConfig.h"
#include "win32/types.h"

namespace win32 {

extern const char kShareListKey[];

struct ServerShare {
    std::string name;  // as the server lists it
    DWORD type = 0;
    std::string path;
    std::string remark;
    DWORD maxUses = 0xFFFFFFFF;
    bool administrative = false;  // a hidden drive share, not in the hive
};

std::optional<ServerShare> FindServerShare(const std::string& name);

// The hidden drive shares of the machine: machine.json's list, or one for each fixed drive.
std::vector<std::string> AdministrativeShares(const NetworkConfig& network);

// The descriptor entry of the share in `network`, made when it has none.
ShareSecurity& SecurityOf(NetworkConfig& network, const std::string& share);
const ShareSecurity* FindSecurity(const NetworkConfig& network, const std::string& share);

}  // namespace win32
