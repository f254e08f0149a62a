// InitializeSecurityDescriptor and SetSecurityDescriptorDacl: the absolute form of a security
// descriptor in the caller's buffer.
#include "kernel32/Exports.h"
#include "win32/acl.h"
#include "win32/errors.h"

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    if (descriptor == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return FALSE;
    }
    *static_cast<SECURITY_DESCRIPTOR*>(descriptor) = SECURITY_DESCRIPTOR{SECURITY_DESCRIPTOR_REVISION, 0, 0, nullptr,
                                                                         nullptr, nullptr, nullptr};
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl,
                                      BOOL daclDefaulted) {
    auto* absolute = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (absolute == nullptr || absolute->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return FALSE;
    }
    if ((absolute->Control & SE_SELF_RELATIVE) != 0) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return FALSE;
    }
    absolute->Control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    if (daclPresent) {
        absolute->Control |= SE_DACL_PRESENT;
        if (daclDefaulted) absolute->Control |= SE_DACL_DEFAULTED;
        absolute->Dacl = dacl;
    } else {
        absolute->Dacl = nullptr;
    }
    return TRUE;
}

WIN32_EXPORT("ADVAPI32.DLL", InitializeSecurityDescriptor);
WIN32_EXPORT("ADVAPI32.DLL", SetSecurityDescriptorDacl);
