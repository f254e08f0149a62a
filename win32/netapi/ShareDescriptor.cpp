#include "netapi/ShareDescriptor.h"

#include <cstring>

#include "acl/AclLayout.h"
#include "security/WellKnownAccounts.h"
#include "win32/acl.h"

namespace win32 {

std::optional<SidBytes> TrusteeSid(const std::string& trustee) {
    if (std::optional<WellKnownAccount> account = WellKnownAccountByName(trustee)) return ParseSidText(account->sid);
    return ParseSidText(trustee);
}

std::vector<BYTE> SelfRelativeDescriptor(const std::optional<std::vector<SharePermission>>& permissions) {
    std::vector<BYTE> bytes(sizeof(SECURITY_DESCRIPTOR_RELATIVE));
    SECURITY_DESCRIPTOR_RELATIVE header{SECURITY_DESCRIPTOR_REVISION, 0, SE_SELF_RELATIVE, 0, 0, 0, 0};
    if (permissions) {
        header.Control |= SE_DACL_PRESENT;
        header.Dacl = static_cast<DWORD>(bytes.size());
        std::vector<BYTE> denying;
        std::vector<BYTE> allowing;
        WORD count = 0;
        for (const SharePermission& permission : *permissions) {
            std::optional<SidBytes> sid = TrusteeSid(permission.trustee);
            if (!sid) continue;
            const ACE_HEADER ace{static_cast<BYTE>(permission.deny ? ACCESS_DENIED_ACE_TYPE : ACCESS_ALLOWED_ACE_TYPE), 0,
                                 static_cast<WORD>(AceSizeFor(sid->data()))};
            std::vector<BYTE>& list = permission.deny ? denying : allowing;
            const size_t at = list.size();
            list.resize(at + ace.AceSize);
            std::memcpy(list.data() + at, &ace, sizeof ace);
            std::memcpy(list.data() + at + sizeof ace, &permission.access, sizeof permission.access);
            std::memcpy(list.data() + at + sizeof ace + sizeof(ACCESS_MASK), sid->data(), sid->size());
            ++count;
        }
        const ACL acl{ACL_REVISION, 0, static_cast<WORD>(sizeof(ACL) + denying.size() + allowing.size()), count, 0};
        const size_t at = bytes.size();
        bytes.resize(at + sizeof acl);
        std::memcpy(bytes.data() + at, &acl, sizeof acl);
        bytes.insert(bytes.end(), denying.begin(), denying.end());
        bytes.insert(bytes.end(), allowing.begin(), allowing.end());
    }
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

ReadDescriptor PermissionsOf(const void* descriptor) {
    ReadDescriptor read;
    const auto* bytes = static_cast<const BYTE*>(descriptor);
    if (bytes == nullptr || bytes[0] != SECURITY_DESCRIPTOR_REVISION) return read;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    std::memcpy(&control, bytes + 2, sizeof control);
    const ACL* dacl = nullptr;
    if ((control & SE_DACL_PRESENT) != 0) {
        if ((control & SE_SELF_RELATIVE) != 0) {
            SECURITY_DESCRIPTOR_RELATIVE relative;
            std::memcpy(&relative, bytes, sizeof relative);
            if (relative.Dacl != 0) dacl = reinterpret_cast<const ACL*>(bytes + relative.Dacl);
        } else {
            dacl = static_cast<const SECURITY_DESCRIPTOR*>(descriptor)->Dacl;
        }
    }
    if (dacl == nullptr) {
        read.valid = true;
        return read;
    }
    std::vector<SharePermission> permissions;
    bool known = true;
    const bool wellFormed = ForEachAce(dacl, [&](const AceView& entry) {
        if (entry.sid == nullptr) {
            known = false;
            return;
        }
        const std::string sid = SidText(static_cast<const BYTE*>(entry.sid));
        std::optional<WellKnownAccount> account = WellKnownAccountBySid(sid);
        permissions.push_back({account ? std::string(account->name) : sid, entry.mask,
                               entry.type == ACCESS_DENIED_ACE_TYPE});
    });
    if (!wellFormed || !known) return read;
    read.valid = true;
    read.permissions = std::move(permissions);
    return read;
}

}  // namespace win32
