// The SID functions of advapi32.
#include <cstring>

#include "kernel32/Exports.h"
#include "security/SidBytes.h"
#include "win32/allocation.h"
#include "win32/errors.h"
#include "win32/security.h"

using namespace win32;

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY identifierAuthority, BYTE subAuthorityCount,
                                     DWORD subAuthority0, DWORD subAuthority1, DWORD subAuthority2,
                                     DWORD subAuthority3, DWORD subAuthority4, DWORD subAuthority5,
                                     DWORD subAuthority6, DWORD subAuthority7, PSID* sid) {
    if (identifierAuthority == nullptr || sid == nullptr || subAuthorityCount > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD subAuthorities[8] = {subAuthority0, subAuthority1, subAuthority2, subAuthority3,
                                     subAuthority4, subAuthority5, subAuthority6, subAuthority7};
    // From the process heap, as Windows takes it, so that FreeSid can tell its own blocks.
    auto* bytes = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, 8 + 4 * subAuthorityCount));
    if (bytes == nullptr) return FALSE;
    bytes[0] = SID_REVISION;
    bytes[1] = subAuthorityCount;
    std::memcpy(bytes + 2, identifierAuthority->Value, 6);
    std::memcpy(bytes + 8, subAuthorities, 4 * subAuthorityCount);
    *sid = bytes;
    return TRUE;
}

PVOID WINAPI FreeSid(PSID sid) { return LocalFree(sid); }

BOOL WINAPI EqualSid(PSID sid1, PSID sid2) {
    if (!IsWellFormedSid(sid1) || !IsWellFormedSid(sid2)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return SameSid(sid1, sid2) ? TRUE : FALSE;
}

WIN32_EXPORT("ADVAPI32.DLL", AllocateAndInitializeSid);
WIN32_EXPORT("ADVAPI32.DLL", FreeSid);
WIN32_EXPORT("ADVAPI32.DLL", EqualSid);
