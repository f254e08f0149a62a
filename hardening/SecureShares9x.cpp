#include <cctype>
#include <cstring>

#include "hardening/ShareSecurity.h"
#include "platform/ProcedureCast.h"

namespace {

constexpr char kLanManKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan\\";
constexpr unsigned short kShareInfoSize = 564;
constexpr short kShareInfoLevel = 50;
constexpr short kAllParameters = 0;

struct SvrFunctions {
    SvrShareGetInfoFunction getInfo;
    SvrShareSetInfoFunction setInfo;
    SvrShareDelFunction deleteShare;

    explicit SvrFunctions(HMODULE svrapi)
        : getInfo(ProcedureAs<SvrShareGetInfoFunction>(GetProcAddress(svrapi, "NetShareGetInfo"))),
          setInfo(ProcedureAs<SvrShareSetInfoFunction>(GetProcAddress(svrapi, "NetShareSetInfo"))),
          deleteShare(ProcedureAs<SvrShareDelFunction>(GetProcAddress(svrapi, "NetShareDel"))) {}

    bool Complete() const { return getInfo && setInfo && deleteShare; }
};

// Clears the field and puts the first characters of `password` into it, in upper case.
void PutPassword(char (&field)[SHPWLEN + 1], const char* password) {
    std::memset(field, 0, sizeof field);
    for (size_t i = 0; i < SHPWLEN && password[i] != '\0'; ++i)
        field[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(password[i])));
}

// Gives a share without passwords the two passwords. True when the share now has a password it
// did not have.
bool SecureShare(const SvrFunctions& api, const char* name, const char* readWrite, const char* readOnly) {
    alignas(share_info_50) char buffer[kShareInfoSize];
    unsigned short available = 0;
    if (api.getInfo(nullptr, name, kShareInfoLevel, buffer, kShareInfoSize, &available) != 0) return false;
    alignas(share_info_50) char copy[kShareInfoSize];
    std::memcpy(copy, buffer, kShareInfoSize);
    auto* info = reinterpret_cast<share_info_50*>(copy);
    const bool open = info->shi50_rw_password[0] == '\0' && info->shi50_ro_password[0] == '\0';
    if (open) {
        PutPassword(info->shi50_ro_password, readOnly);
        PutPassword(info->shi50_rw_password, readWrite);
    }
    if (api.setInfo(nullptr, name, kShareInfoLevel, copy, kShareInfoSize, kAllParameters) != 0) return false;
    return open && (info->shi50_rw_password[0] != '\0' || info->shi50_ro_password[0] != '\0');
}

}  // namespace

int SecureShares9x(int* found, int* secured, const char* readWritePassword, const char* readOnlyPassword, int fix,
                   int deleteAdministrative) {
    *found = 0;
    *secured = 0;
    HMODULE svrapi = LoadLibraryA("svrapi.dll");
    if (svrapi == nullptr) return 0;
    const SvrFunctions api(svrapi);
    HKEY list = nullptr;
    if (!api.Complete() || RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLanManKey, 0, KEY_READ, &list) != ERROR_SUCCESS) {
        FreeLibrary(svrapi);
        return 0;
    }
    if (fix) {
        for (DWORD index = 0;; ++index) {
            char name[MAX_PATH + 1];
            char keyClass[1024];
            DWORD nameLength = sizeof name;
            DWORD classLength = sizeof keyClass;
            FILETIME written;
            if (RegEnumKeyExA(list, index, name, &nameLength, nullptr, keyClass, &classLength, &written) !=
                ERROR_SUCCESS)
                break;
            if (name[0] != '\0' && name[1] == '$') continue;
            ++*found;
            if (SecureShare(api, name, readWritePassword, readOnlyPassword)) ++*secured;
        }
    }
    if (deleteAdministrative) {
        char name[] = "C$";
        for (char letter = 'C'; letter <= 'Z'; ++letter) {
            name[0] = letter;
            api.deleteShare(nullptr, name, 0);
            RegDeleteKeyA(list, name);
        }
    }
    RegCloseKey(list);
    FreeLibrary(svrapi);
    return 1;
}
