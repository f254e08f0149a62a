// NetShareGetInfo, NetShareSetInfo and NetShareDel of netapi32, and GetNamedSecurityInfoA for
// shares: the shares of the SYSTEM hive and the hidden drive shares, their descriptors kept in
// machine.json.
#include <cstring>

#include "hive/TextEncoding.h"
#include "kernel32/Exports.h"
#include "machine/Machine.h"
#include "machine/NoCase.h"
#include "netapi/NetworkState.h"
#include "netapi/ShareDescriptor.h"
#include "netapi/ShareList.h"
#include "registry/Registry.h"
#include "win32/acl.h"
#include "win32/allocation.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace {

using namespace win32;

constexpr size_t kAlignment = alignof(void*);

size_t Aligned(size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

std::optional<std::vector<SharePermission>> PermissionsOfShare(const std::string& name) {
    const ShareSecurity* security = FindSecurity(Network(), name);
    return security == nullptr ? std::nullopt : security->permissions;
}

LPBYTE ShareInfo502(const ServerShare& share) {
    const std::vector<BYTE> descriptor = SelfRelativeDescriptor(PermissionsOfShare(share.name));
    const std::u16string texts[] = {hive::Utf8ToUtf16(share.name), hive::Utf8ToUtf16(share.remark),
                                    hive::Utf8ToUtf16(share.path)};
    size_t textSize = 0;
    for (const std::u16string& text : texts) textSize += (text.size() + 1) * sizeof(WCHAR);
    const size_t descriptorAt = Aligned(sizeof(SHARE_INFO_502) + textSize);
    BYTE* block = NetBlock(descriptorAt + descriptor.size());
    if (block == nullptr) return nullptr;
    auto* info = reinterpret_cast<SHARE_INFO_502*>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + sizeof(SHARE_INFO_502));
    LMSTR* fields[] = {&info->shi502_netname, &info->shi502_remark, &info->shi502_path};
    for (size_t i = 0; i < 3; ++i) {
        *fields[i] = text;
        std::memcpy(text, texts[i].c_str(), (texts[i].size() + 1) * sizeof(WCHAR));
        text += texts[i].size() + 1;
    }
    info->shi502_type = share.type;
    info->shi502_permissions = 0;
    info->shi502_max_uses = share.maxUses;
    info->shi502_current_uses = 0;
    info->shi502_passwd = nullptr;
    info->shi502_reserved = 0;
    std::memcpy(block + descriptorAt, descriptor.data(), descriptor.size());
    info->shi502_security_descriptor = block + descriptorAt;
    return block;
}

LONG DeleteShareValue(const std::string& name) {
    HKEY key = nullptr;
    LONG status = TheRegistry().OpenKey(HKEY_LOCAL_MACHINE, kShareListKey, KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS) return status;
    status = TheRegistry().DeleteValue(key, name);
    TheRegistry().CloseKey(key);
    return status;
}

}  // namespace

NET_API_STATUS WINAPI NetShareGetInfo(LMSTR serverName, LMSTR netName, DWORD level, LPBYTE* buffer) {
    if (NET_API_STATUS answer = NetworkServicesAnswer(serverName); answer != NERR_Success) return answer;
    if (netName == nullptr || buffer == nullptr) return ERROR_INVALID_PARAMETER;
    if (level != 502) return ERROR_INVALID_LEVEL;
    std::optional<ServerShare> share = FindServerShare(NarrowName(netName));
    if (!share) return NERR_NetNameNotFound;
    LPBYTE block = ShareInfo502(*share);
    if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    *buffer = block;
    return NERR_Success;
}

NET_API_STATUS WINAPI NetShareSetInfo(LMSTR serverName, LMSTR netName, DWORD level, LPBYTE buffer,
                                      LPDWORD parmError) {
    if (NET_API_STATUS answer = NetworkServicesAnswer(serverName); answer != NERR_Success) return answer;
    if (netName == nullptr || buffer == nullptr) return ERROR_INVALID_PARAMETER;
    if (level != 502) return ERROR_INVALID_LEVEL;
    std::optional<ServerShare> share = FindServerShare(NarrowName(netName));
    if (!share) return NERR_NetNameNotFound;
    const auto* info = reinterpret_cast<const SHARE_INFO_502*>(buffer);
    ReadDescriptor read;
    read.valid = true;
    if (info->shi502_security_descriptor != nullptr) read = PermissionsOf(info->shi502_security_descriptor);
    if (!read.valid) {
        if (parmError != nullptr) *parmError = 501;  // SHARE_FILE_SD_PARMNUM
        return ERROR_INVALID_PARAMETER;
    }
    NET_API_STATUS status = ChangeNetwork([&](NetworkConfig& network) -> NET_API_STATUS {
        ShareSecurity& security = SecurityOf(network, share->name);
        if (security.setInfoDenied) return ERROR_ACCESS_DENIED;
        security.permissions = read.permissions;
        return NERR_Success;
    });
    if (status == NERR_Success)
        CurrentMachine().Record({{"event", "NetShareSetInfo"}, {"share", share->name}, {"level", 502}});
    return status;
}

NET_API_STATUS WINAPI NetShareDel(LMSTR serverName, LMSTR netName, DWORD reserved) {
    if (NET_API_STATUS answer = NetworkServicesAnswer(serverName); answer != NERR_Success) return answer;
    if (netName == nullptr || reserved != 0) return ERROR_INVALID_PARAMETER;
    std::optional<ServerShare> share = FindServerShare(NarrowName(netName));
    if (!share) return NERR_NetNameNotFound;
    NET_API_STATUS status = ChangeNetwork([&](NetworkConfig& network) -> NET_API_STATUS {
        const ShareSecurity* security = FindSecurity(network, share->name);
        if (security != nullptr && security->setInfoDenied) return ERROR_ACCESS_DENIED;
        std::erase_if(network.shares, [&](const ShareSecurity& s) { return EqualNoCase(s.name, share->name); });
        if (share->administrative) {
            std::vector<std::string> hidden = AdministrativeShares(network);
            std::erase_if(hidden, [&](const std::string& name) { return EqualNoCase(name, share->name); });
            network.administrativeShares = hidden;
        }
        return NERR_Success;
    });
    if (status != NERR_Success) return status;
    if (!share->administrative && DeleteShareValue(share->name) != ERROR_SUCCESS) return ERROR_CANTWRITE;
    CurrentMachine().Record({{"event", "NetShareDel"}, {"share", share->name}});
    return NERR_Success;
}

DWORD WINAPI GetNamedSecurityInfoA(LPSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION,
                                   PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                   PSECURITY_DESCRIPTOR* descriptor) {
    // The descriptor is the block that the list points into, so the caller must take it to free it.
    if (objectName == nullptr || descriptor == nullptr) return ERROR_INVALID_PARAMETER;
    if (objectType != SE_LMSHARE) return ERROR_NOT_SUPPORTED;
    if (NET_API_STATUS answer = NetworkServicesAnswer(static_cast<const char*>(nullptr)); answer != NERR_Success)
        return answer;
    std::optional<ServerShare> share = FindServerShare(hive::Cp1252ToUtf8(objectName));
    if (!share) return NERR_NetNameNotFound;
    const std::vector<BYTE> bytes = SelfRelativeDescriptor(PermissionsOfShare(share->name));
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, bytes.size()));
    if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(block, bytes.data(), bytes.size());
    SECURITY_DESCRIPTOR_RELATIVE header;
    std::memcpy(&header, block, sizeof header);
    if (owner != nullptr) *owner = nullptr;
    if (group != nullptr) *group = nullptr;
    if (sacl != nullptr) *sacl = nullptr;
    if (dacl != nullptr) *dacl = header.Dacl == 0 ? nullptr : reinterpret_cast<PACL>(block + header.Dacl);
    *descriptor = block;
    return ERROR_SUCCESS;
}

WIN32_EXPORT("NETAPI32.DLL", NetShareGetInfo);
WIN32_EXPORT("NETAPI32.DLL", NetShareSetInfo);
WIN32_EXPORT("NETAPI32.DLL", NetShareDel);
WIN32_EXPORT("ADVAPI32.DLL", GetNamedSecurityInfoA);
