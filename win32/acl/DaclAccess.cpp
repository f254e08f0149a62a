#include "acl/DaclAccess.h"

#include <algorithm>
#include <cstring>

#include "acl/AclLayout.h"
#include "registry/KeyAccess.h"
#include "registry/KeyHandles.h"
#include "security/SidBytes.h"

namespace win32 {
namespace {

const BYTE kAdministrators[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};

bool TokenHolds(const ProcessToken& token, const void* sid, bool forDenying) {
    if (!token.user.empty() && SameSid(token.user.data(), sid)) return true;
    return std::any_of(token.groups.begin(), token.groups.end(), [&](const TokenGroup& group) {
        const bool counts = (group.attributes & SE_GROUP_ENABLED) != 0 ||
                            (forDenying && (group.attributes & SE_GROUP_USE_FOR_DENY_ONLY) != 0);
        return counts && SameSid(group.sid.data(), sid);
    });
}

// The access list a descriptor of either form holds; `present` tells whether it has one at all.
bool DaclOf(const void* descriptor, const ACL*& dacl, bool& present) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    std::memcpy(&control, static_cast<const BYTE*>(descriptor) + 2, sizeof control);
    if (static_cast<const BYTE*>(descriptor)[0] != SECURITY_DESCRIPTOR_REVISION) return false;
    present = (control & SE_DACL_PRESENT) != 0;
    dacl = nullptr;
    if (!present) return true;
    if ((control & SE_SELF_RELATIVE) != 0) {
        SECURITY_DESCRIPTOR_RELATIVE relative;
        std::memcpy(&relative, descriptor, sizeof relative);
        if (relative.Dacl != 0) dacl = reinterpret_cast<const ACL*>(static_cast<const BYTE*>(descriptor) + relative.Dacl);
    } else {
        dacl = static_cast<const SECURITY_DESCRIPTOR*>(descriptor)->Dacl;
    }
    return true;
}

}  // namespace

std::optional<REGSAM> KeyRightsGranted(const void* descriptor, const ProcessToken& token) {
    const ACL* dacl = nullptr;
    bool present = false;
    if (descriptor == nullptr || !DaclOf(descriptor, dacl, present)) return std::nullopt;
    if (!present || dacl == nullptr) return AllKeyRights();
    REGSAM granted = 0;
    REGSAM denied = 0;
    const bool wellFormed = ForEachAce(dacl, [&](const AceView& entry) {
        if (entry.sid == nullptr || (entry.flags & INHERIT_ONLY_ACE) != 0) return;
        const REGSAM rights = KeyRightsOf(entry.mask) & AllKeyRights();
        const bool denying = entry.type == ACCESS_DENIED_ACE_TYPE;
        if (!TokenHolds(token, entry.sid, denying)) return;
        if (denying) {
            denied |= rights & ~granted;
        } else {
            granted |= rights & ~denied;
        }
    });
    if (!wellFormed) return std::nullopt;
    if (TokenHolds(token, kAdministrators, false)) granted |= READ_CONTROL | WRITE_DAC;
    return granted;
}

}  // namespace win32
