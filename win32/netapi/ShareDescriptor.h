// A share's descriptor as machine.json keeps it (its access list entry by entry, trustees by
// name) and as the functions pass it (a security descriptor in Windows' layout).
#pragma once

#include <optional>
#include <vector>

#include "machine/NetworkConfig.h"
#include "security/SidBytes.h"
#include "win32/types.h"

namespace win32 {

// The SID of a trustee of machine.json: a well-known account's name or a SID's text.
std::optional<SidBytes> TrusteeSid(const std::string& trustee);

// The self-relative descriptor of these entries; without entries to give, one without an access
// list (which lets everyone in).
std::vector<BYTE> SelfRelativeDescriptor(const std::optional<std::vector<SharePermission>>& permissions);

struct ReadDescriptor {
    bool valid = false;
    std::optional<std::vector<SharePermission>> permissions;  // none: no access list, or a null one
};

// The entries of a descriptor of either form that a caller gives. Not valid when the descriptor or
// its list is malformed or holds entries other than allowing and denying ones.
ReadDescriptor PermissionsOf(const void* descriptor);

}  // namespace win32
