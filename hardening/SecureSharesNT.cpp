#include <cstdio>
#include <cstring>

#include "hardening/ShareSecurity.h"
#include "platform/ProcedureCast.h"

namespace {

constexpr char kShareListKey[] = "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares";
constexpr DWORD kFullControl = 0x1F01FF;
constexpr DWORD kShareInfoLevel = 502;

struct ShareFunctions {
    decltype(&NetShareGetInfo) getInfo = nullptr;
    decltype(&NetShareSetInfo) setInfo = nullptr;
    decltype(&NetShareDel) deleteShare = nullptr;
    decltype(&NetApiBufferFree) freeBuffer = nullptr;
    decltype(&SetEntriesInAclA) setEntriesInAcl = nullptr;
    decltype(&InitializeSecurityDescriptor) initializeDescriptor = nullptr;
    decltype(&SetSecurityDescriptorDacl) setDescriptorDacl = nullptr;
    decltype(&AllocateAndInitializeSid) allocateSid = nullptr;
    decltype(&GetNamedSecurityInfoA) getNamedSecurityInfo = nullptr;  // may be missing
    decltype(&GetExplicitEntriesFromAclA) getExplicitEntries = nullptr;
    decltype(&FreeSid) freeSid = nullptr;

    ShareFunctions(HMODULE netapi, HMODULE advapi) {
        auto find = [](HMODULE module, const char* name) {
            return module == nullptr ? nullptr : GetProcAddress(module, name);
        };
        getInfo = ProcedureAs<decltype(getInfo)>(find(netapi, "NetShareGetInfo"));
        setInfo = ProcedureAs<decltype(setInfo)>(find(netapi, "NetShareSetInfo"));
        deleteShare = ProcedureAs<decltype(deleteShare)>(find(netapi, "NetShareDel"));
        freeBuffer = ProcedureAs<decltype(freeBuffer)>(find(netapi, "NetApiBufferFree"));
        setEntriesInAcl = ProcedureAs<decltype(setEntriesInAcl)>(find(advapi, "SetEntriesInAclA"));
        initializeDescriptor = ProcedureAs<decltype(initializeDescriptor)>(find(advapi, "InitializeSecurityDescriptor"));
        setDescriptorDacl = ProcedureAs<decltype(setDescriptorDacl)>(find(advapi, "SetSecurityDescriptorDacl"));
        allocateSid = ProcedureAs<decltype(allocateSid)>(find(advapi, "AllocateAndInitializeSid"));
        getNamedSecurityInfo = ProcedureAs<decltype(getNamedSecurityInfo)>(find(advapi, "GetNamedSecurityInfoA"));
        getExplicitEntries = ProcedureAs<decltype(getExplicitEntries)>(find(advapi, "GetExplicitEntriesFromAclA"));
        freeSid = ProcedureAs<decltype(freeSid)>(find(advapi, "FreeSid"));
    }

    bool Complete() const {
        return getInfo && setInfo && deleteShare && freeBuffer && setEntriesInAcl && initializeDescriptor &&
               setDescriptorDacl && allocateSid && getExplicitEntries && freeSid;
    }
};

// The descriptor that admits the Administrators group only, with what it is built from.
struct AdministratorsOnly {
    PSID administrators = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
};

bool BuildAdministratorsOnly(const ShareFunctions& api, AdministratorsOnly& built) {
    SID_IDENTIFIER_AUTHORITY ntAuthority = {{0, 0, 0, 0, 0, 5}};
    if (!api.allocateSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                         &built.administrators)) {
        std::printf("AllocateAndInitializeSid Error %u\n", static_cast<unsigned>(GetLastError()));
        return false;
    }
    EXPLICIT_ACCESS_A entry;
    std::memset(&entry, 0, sizeof entry);
    entry.grfAccessPermissions = kFullControl;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    entry.Trustee.ptstrName = static_cast<LPSTR>(built.administrators);
    if (api.setEntriesInAcl(1, &entry, nullptr, &built.dacl) != ERROR_SUCCESS) {
        std::printf("SetEntriesInAcl Error %u\n", static_cast<unsigned>(GetLastError()));
        return false;
    }
    built.descriptor = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (built.descriptor == nullptr) {
        std::printf("LocalAlloc Error %u\n", static_cast<unsigned>(GetLastError()));
        return false;
    }
    if (!api.initializeDescriptor(built.descriptor, SECURITY_DESCRIPTOR_REVISION)) {
        std::printf("InitializeSecurityDescriptor Error %u\n", static_cast<unsigned>(GetLastError()));
        return false;
    }
    if (!api.setDescriptorDacl(built.descriptor, TRUE, built.dacl, FALSE)) {
        std::printf("SetSecurityDescriptorDacl Error %u\n", static_cast<unsigned>(GetLastError()));
        return false;
    }
    return true;
}

void FreeAdministratorsOnly(const ShareFunctions& api, AdministratorsOnly& built) {
    if (built.administrators != nullptr) api.freeSid(built.administrators);
    if (built.dacl != nullptr) LocalFree(built.dacl);
    if (built.descriptor != nullptr) LocalFree(built.descriptor);
}

// Open to everyone: the list is one entry, Everyone with full control.
bool IsOpenToEveryone(const ShareFunctions& api, PACL dacl) {
    ULONG count = 0;
    PEXPLICIT_ACCESS_A entries = nullptr;
    if (api.getExplicitEntries(dacl, &count, &entries) != ERROR_SUCCESS) return false;
    const bool open = count == 1 && entries[0].grfAccessPermissions == kFullControl &&
                      entries[0].grfAccessMode == SET_ACCESS && entries[0].Trustee.TrusteeForm == TRUSTEE_IS_NAME &&
                      entries[0].Trustee.TrusteeType == TRUSTEE_IS_WELL_KNOWN_GROUP &&
                      entries[0].Trustee.ptstrName != nullptr && std::strcmp(entries[0].Trustee.ptstrName, "Everyone") == 0;
    LocalFree(entries);
    return open;
}

// Gives the share the Administrators-only descriptor, and then gives a share that was not open
// its own descriptor back. True when the share is left admitting the Administrators only.
bool SecureShare(const ShareFunctions& api, const AdministratorsOnly& restricted, char* name) {
    WCHAR wideName[MAX_PATH + 1];
    if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, wideName, MAX_PATH + 1) == 0) return false;

    PSECURITY_DESCRIPTOR current = nullptr;
    PACL currentDacl = nullptr;
    bool known = false;
    bool open = false;
    if (api.getNamedSecurityInfo != nullptr &&
        api.getNamedSecurityInfo(name, SE_LMSHARE, DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, &currentDacl, nullptr, &current) == ERROR_SUCCESS) {
        known = true;
        open = currentDacl != nullptr && IsOpenToEveryone(api, currentDacl);
    }

    bool restrictedNow = false;
    LPBYTE buffer = nullptr;
    if (api.getInfo(nullptr, wideName, kShareInfoLevel, &buffer) == NERR_Success && buffer != nullptr) {
        auto* info = reinterpret_cast<SHARE_INFO_502*>(buffer);
        info->shi502_security_descriptor = restricted.descriptor;
        DWORD errorIndex = 0;
        if (api.setInfo(nullptr, wideName, kShareInfoLevel, buffer, &errorIndex) == NERR_Success) {
            restrictedNow = true;
            if (known && !open) {
                info->shi502_security_descriptor = current;
                restrictedNow = api.setInfo(nullptr, wideName, kShareInfoLevel, buffer, &errorIndex) != NERR_Success;
            }
        }
        api.freeBuffer(buffer);
    }
    if (current != nullptr) LocalFree(current);
    return restrictedNow;
}

void SecureListedShares(const ShareFunctions& api, const AdministratorsOnly& restricted, HKEY list, int* found,
                        int* secured) {
    for (DWORD index = 0;; ++index) {
        char name[MAX_PATH + 1];
        BYTE data[512];
        DWORD nameLength = sizeof name;
        DWORD dataLength = sizeof data;
        if (RegEnumValueA(list, index, name, &nameLength, nullptr, nullptr, data, &dataLength) != ERROR_SUCCESS) break;
        ++*found;
        if (SecureShare(api, restricted, name)) ++*secured;
    }
}

void HandleDriveShares(const ShareFunctions& api, const AdministratorsOnly& restricted, int* secured,
                       int deleteAdministrative) {
    WCHAR name[] = WSTR("c$");
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        name[0] = static_cast<WCHAR>(letter);
        if (deleteAdministrative) {
            api.deleteShare(nullptr, name, 0);
            continue;
        }
        LPBYTE buffer = nullptr;
        if (api.getInfo(nullptr, name, kShareInfoLevel, &buffer) != NERR_Success || buffer == nullptr) continue;
        reinterpret_cast<SHARE_INFO_502*>(buffer)->shi502_security_descriptor = restricted.descriptor;
        DWORD errorIndex = 0;
        if (api.setInfo(nullptr, name, kShareInfoLevel, buffer, &errorIndex) == NERR_Success) ++*secured;
        api.freeBuffer(buffer);
    }
}

}  // namespace

int SecureSharesNT(int* found, int* secured, int fix, int deleteAdministrative) {
    *found = 0;
    *secured = 0;
    HMODULE netapi = LoadLibraryA("netapi32.dll");
    HMODULE advapi = LoadLibraryA("advapi32.dll");
    const ShareFunctions api(netapi, advapi);
    int result = 0;
    HKEY list = nullptr;
    if (api.Complete() && RegOpenKeyExA(HKEY_LOCAL_MACHINE, kShareListKey, 0, KEY_READ, &list) == ERROR_SUCCESS) {
        AdministratorsOnly restricted;
        const bool built = !fix || BuildAdministratorsOnly(api, restricted);
        if (built) {
            if (fix) SecureListedShares(api, restricted, list, found, secured);
            HandleDriveShares(api, restricted, secured, deleteAdministrative);
            result = 1;
        }
        RegCloseKey(list);
        FreeAdministratorsOnly(api, restricted);
    }
    if (netapi != nullptr) FreeLibrary(netapi);
    if (advapi != nullptr) FreeLibrary(advapi);
    return result;
}
