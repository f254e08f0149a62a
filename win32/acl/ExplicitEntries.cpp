// SetEntriesInAclA and GetExplicitEntriesFromAclA: access lists described entry by entry.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "acl/AclLayout.h"
#include "kernel32/Exports.h"
#include "security/SidBytes.h"
#include "security/WellKnownAccounts.h"
#include "win32/acl.h"
#include "win32/allocation.h"
#include "win32/errors.h"

namespace {

using namespace win32;

struct Entry {
    BYTE type = ACCESS_ALLOWED_ACE_TYPE;
    BYTE flags = 0;
    ACCESS_MASK mask = 0;
    SidBytes sid;
};

std::optional<SidBytes> TrusteeSid(const TRUSTEE_A& trustee) {
    if (trustee.ptstrName == nullptr || trustee.pMultipleTrustee != nullptr) return std::nullopt;
    if (trustee.TrusteeForm == TRUSTEE_IS_SID) {
        if (!IsWellFormedSid(trustee.ptstrName)) return std::nullopt;
        const auto* bytes = reinterpret_cast<const BYTE*>(trustee.ptstrName);
        return SidBytes(bytes, bytes + SidLength(bytes));
    }
    if (trustee.TrusteeForm != TRUSTEE_IS_NAME) return std::nullopt;
    if (std::optional<WellKnownAccount> account = WellKnownAccountByName(trustee.ptstrName))
        return ParseSidText(account->sid);
    return ParseSidText(trustee.ptstrName);
}

// A list of these entries in a block from LocalAlloc.
PACL BuildAcl(const std::vector<Entry>& entries) {
    size_t size = sizeof(ACL);
    for (const Entry& entry : entries) size += AceSizeFor(entry.sid.data());
    if (size > 0xFFFF) return nullptr;
    auto* acl = static_cast<PACL>(LocalAlloc(LPTR, size));
    if (acl == nullptr) return nullptr;
    *acl = ACL{ACL_REVISION, 0, static_cast<WORD>(size), static_cast<WORD>(entries.size()), 0};
    auto* place = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
    for (const Entry& entry : entries) {
        const ACE_HEADER header{entry.type, entry.flags, static_cast<WORD>(AceSizeFor(entry.sid.data()))};
        std::memcpy(place, &header, sizeof header);
        std::memcpy(place + sizeof header, &entry.mask, sizeof entry.mask);
        std::memcpy(place + sizeof header + sizeof entry.mask, entry.sid.data(), entry.sid.size());
        place += header.AceSize;
    }
    return acl;
}

std::string TrusteeName(const void* sid, TRUSTEE_TYPE& type) {
    char name[256];
    char domain[256];
    DWORD nameSize = sizeof name;
    DWORD domainSize = sizeof domain;
    SID_NAME_USE use;
    if (!LookupAccountSidA(nullptr, const_cast<void*>(sid), name, &nameSize, domain, &domainSize, &use)) return {};
    type = static_cast<TRUSTEE_TYPE>(use);
    return domain[0] == '\0' ? std::string(name) : std::string(domain) + "\\" + name;
}

}  // namespace

DWORD WINAPI SetEntriesInAclA(ULONG count, PEXPLICIT_ACCESS_A entries, PACL oldAcl, PACL* newAcl) {
    if (newAcl == nullptr || (count != 0 && entries == nullptr)) return ERROR_INVALID_PARAMETER;
    std::vector<Entry> denying;
    std::vector<Entry> allowing;
    std::vector<SidBytes> replaced;
    for (ULONG i = 0; i < count; ++i) {
        const EXPLICIT_ACCESS_A& given = entries[i];
        std::optional<SidBytes> sid = TrusteeSid(given.Trustee);
        if (!sid) return given.Trustee.TrusteeForm == TRUSTEE_IS_NAME ? ERROR_NONE_MAPPED : ERROR_INVALID_PARAMETER;
        const BYTE flags = static_cast<BYTE>(given.grfInheritance & 0x1F);
        switch (given.grfAccessMode) {
            case SET_ACCESS:
            case REVOKE_ACCESS:
                replaced.push_back(*sid);
                if (given.grfAccessMode == SET_ACCESS)
                    allowing.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, given.grfAccessPermissions, *sid});
                break;
            case GRANT_ACCESS:
                allowing.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, given.grfAccessPermissions, *sid});
                break;
            case DENY_ACCESS:
                denying.push_back({ACCESS_DENIED_ACE_TYPE, flags, given.grfAccessPermissions, *sid});
                break;
            default:
                return ERROR_INVALID_PARAMETER;
        }
    }
    std::vector<Entry> kept;
    if (oldAcl != nullptr) {
        const bool wellFormed = ForEachAce(oldAcl, [&](const AceView& entry) {
            if (entry.sid == nullptr) return;
            const bool gone = std::any_of(replaced.begin(), replaced.end(),
                                          [&](const SidBytes& sid) { return SameSid(sid.data(), entry.sid); });
            if (gone) return;
            const auto* bytes = static_cast<const BYTE*>(entry.sid);
            kept.push_back({entry.type, entry.flags, entry.mask, SidBytes(bytes, bytes + SidLength(bytes))});
        });
        if (!wellFormed) return ERROR_INVALID_ACL;
    }
    std::vector<Entry> all = denying;
    std::copy_if(kept.begin(), kept.end(), std::back_inserter(all),
                 [](const Entry& e) { return e.type == ACCESS_DENIED_ACE_TYPE; });
    std::copy_if(kept.begin(), kept.end(), std::back_inserter(all),
                 [](const Entry& e) { return e.type != ACCESS_DENIED_ACE_TYPE; });
    all.insert(all.end(), allowing.begin(), allowing.end());
    PACL acl = BuildAcl(all);
    if (acl == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    *newAcl = acl;
    return ERROR_SUCCESS;
}

DWORD WINAPI GetExplicitEntriesFromAclA(PACL acl, PULONG count, PEXPLICIT_ACCESS_A* entries) {
    if (acl == nullptr || count == nullptr || entries == nullptr) return ERROR_INVALID_PARAMETER;
    struct Listed {
        AceView entry;
        std::string name;
        TRUSTEE_TYPE type = TRUSTEE_IS_UNKNOWN;
    };
    std::vector<Listed> listed;
    const bool wellFormed = ForEachAce(acl, [&](const AceView& entry) {
        if (entry.sid == nullptr) return;
        Listed item{entry, {}, TRUSTEE_IS_UNKNOWN};
        item.name = TrusteeName(entry.sid, item.type);
        listed.push_back(std::move(item));
    });
    if (!wellFormed) return ERROR_INVALID_ACL;
    size_t size = listed.size() * sizeof(EXPLICIT_ACCESS_A);
    for (const Listed& item : listed)
        size += item.name.empty() ? SidLength(item.entry.sid) : item.name.size() + 1;
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, std::max<size_t>(size, 1)));
    if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    auto* result = reinterpret_cast<EXPLICIT_ACCESS_A*>(block);
    BYTE* text = block + listed.size() * sizeof(EXPLICIT_ACCESS_A);
    for (size_t i = 0; i < listed.size(); ++i) {
        const Listed& item = listed[i];
        EXPLICIT_ACCESS_A& out = result[i];
        out.grfAccessPermissions = item.entry.mask;
        out.grfAccessMode = item.entry.type == ACCESS_DENIED_ACE_TYPE ? DENY_ACCESS : SET_ACCESS;
        out.grfInheritance = item.entry.flags & 0x1F;
        out.Trustee.pMultipleTrustee = nullptr;
        out.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
        out.Trustee.ptstrName = reinterpret_cast<LPSTR>(text);
        if (item.name.empty()) {
            out.Trustee.TrusteeForm = TRUSTEE_IS_SID;
            out.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
            std::memcpy(text, item.entry.sid, SidLength(item.entry.sid));
            text += SidLength(item.entry.sid);
        } else {
            out.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
            out.Trustee.TrusteeType = item.type;
            std::memcpy(text, item.name.c_str(), item.name.size() + 1);
            text += item.name.size() + 1;
        }
    }
    *count = static_cast<ULONG>(listed.size());
    *entries = result;
    return ERROR_SUCCESS;
}

WIN32_EXPORT("ADVAPI32.DLL", SetEntriesInAclA);
WIN32_EXPORT("ADVAPI32.DLL", GetExplicitEntriesFromAclA);
