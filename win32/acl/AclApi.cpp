// InitializeAcl and AddAccessAllowedAce: building an access list in the caller's buffer.
#include <cstring>

#include "acl/AclLayout.h"
#include "kernel32/Exports.h"
#include "security/SidBytes.h"
#include "win32/acl.h"
#include "win32/errors.h"

namespace {

// Where the entries of a list end: the place for the next one. Nothing for a damaged list.
bool EndOfEntries(const ACL* acl, std::size_t& end) {
    end = sizeof(ACL);
    return win32::ForEachAce(acl, [&](const win32::AceView& entry) {
        end += entry.size;
    });
}

}  // namespace

BOOL WINAPI InitializeAcl(PACL acl, DWORD aclLength, DWORD aclRevision) {
    if (acl == nullptr || (aclRevision != ACL_REVISION && aclRevision != ACL_REVISION_DS) || aclLength > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (aclLength < sizeof(ACL)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    acl->AclRevision = static_cast<BYTE>(aclRevision);
    acl->Sbz1 = 0;
    acl->AclSize = static_cast<WORD>(aclLength & ~3U);  // entries stay aligned on four bytes
    acl->AceCount = 0;
    acl->Sbz2 = 0;
    return TRUE;
}

BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid) {
    std::size_t end = 0;
    if (acl == nullptr || acl->AclRevision < ACL_REVISION || acl->AclRevision > ACL_REVISION_DS ||
        !EndOfEntries(acl, end)) {
        SetLastError(ERROR_INVALID_ACL);
        return FALSE;
    }
    if (aceRevision < ACL_REVISION || aceRevision > acl->AclRevision) {
        SetLastError(ERROR_REVISION_MISMATCH);
        return FALSE;
    }
    if (sid == nullptr || !win32::IsWellFormedSid(sid)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    const std::size_t size = win32::AceSizeFor(sid);
    if (end + size > acl->AclSize) {
        SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
        return FALSE;
    }
    auto* place = reinterpret_cast<BYTE*>(acl) + end;
    const ACE_HEADER header{ACCESS_ALLOWED_ACE_TYPE, 0, static_cast<WORD>(size)};
    std::memcpy(place, &header, sizeof header);
    std::memcpy(place + sizeof header, &accessMask, sizeof accessMask);
    std::memcpy(place + sizeof header + sizeof accessMask, sid, win32::SidLength(sid));
    ++acl->AceCount;
    return TRUE;
}

WIN32_EXPORT("ADVAPI32.DLL", InitializeAcl);
WIN32_EXPORT("ADVAPI32.DLL", AddAccessAllowedAce);
