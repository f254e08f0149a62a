#include "acl/AclLayout.h"

#include <cstring>
#include <vector>

#include "security/SidBytes.h"

namespace win32 {
namespace {

constexpr std::size_t kAceFixedPart = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
// Revision, count and authority: what must be there before a SID's length can be read.
constexpr std::size_t kSidFixedPart = 8;

}  // namespace

std::size_t AceSizeFor(const void* sid) { return kAceFixedPart + SidLength(sid); }

bool ForEachAce(const ACL* acl, const std::function<void(const AceView&)>& visit) {
    if (acl == nullptr || acl->AclSize < sizeof(ACL)) return false;
    const auto* bytes = reinterpret_cast<const BYTE*>(acl);
    std::vector<AceView> entries;
    std::size_t offset = sizeof(ACL);
    for (WORD i = 0; i < acl->AceCount; ++i) {
        if (offset + kAceFixedPart > acl->AclSize) return false;
        ACE_HEADER header;
        std::memcpy(&header, bytes + offset, sizeof header);
        if (header.AceSize < kAceFixedPart || offset + header.AceSize > acl->AclSize) return false;
        AceView entry;
        entry.type = header.AceType;
        entry.flags = header.AceFlags;
        entry.size = header.AceSize;
        std::memcpy(&entry.mask, bytes + offset + sizeof(ACE_HEADER), sizeof entry.mask);
        if (entry.type == ACCESS_ALLOWED_ACE_TYPE || entry.type == ACCESS_DENIED_ACE_TYPE) {
            if (header.AceSize < kAceFixedPart + kSidFixedPart) return false;
            entry.sid = bytes + offset + kAceFixedPart;
            if (!IsWellFormedSid(entry.sid) || kAceFixedPart + SidLength(entry.sid) > header.AceSize) return false;
        }
        entries.push_back(entry);
        offset += header.AceSize;
    }
    for (const AceView& entry : entries) visit(entry);
    return true;
}

}  // namespace win32
