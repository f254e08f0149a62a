// The share functions of svrapi.dll (Windows 95, 98 and ME) at level 50: one share per key below
// LanMan, with "Path", "Remark", "Type", "Flags" and the obscured passwords "Parm1enc" (full
// access) and "Parm2enc" (read only).
#include <algorithm>
#include <cstring>
#include <optional>

#include "hive/TextEncoding.h"
#include "kernel32/Exports.h"
#include "machine/Machine.h"
#include "netapi/NetworkState.h"
#include "netapi/SharePasswords.h"
#include "netapi/ShareList.h"
#include "registry/Registry.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace {

using namespace win32;

constexpr char kLanManPath[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan\\";
constexpr char kLanManKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan\\";

// Names that would reach another key than the share's own.
bool PlainShareName(const std::string& name) {
    return !name.empty() && name.size() <= LM20_NNLEN && name.find('\\') == std::string::npos;
}

std::string TextValue(const std::string& key, const char* name) {
    std::optional<hive::ValueData> value = TheRegistry().ReadValue(key, name);
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return {};
    std::u16string text = hive::LittleEndianToUtf16(value->bytes);
    text.erase(std::find(text.begin(), text.end(), u'\0'), text.end());
    return hive::Utf16ToCp1252(text);
}

DWORD NumberValue(const std::string& key, const char* name) {
    std::optional<hive::ValueData> value = TheRegistry().ReadValue(key, name);
    if (!value || value->type != REG_DWORD || value->bytes.size() != 4) return 0;
    DWORD number = 0;
    std::memcpy(&number, value->bytes.data(), 4);
    return number;
}

std::string PasswordValue(const std::string& key, const std::string& share, const char* name) {
    std::optional<hive::ValueData> value = TheRegistry().ReadValue(key, name);
    if (!value || value->type != REG_BINARY) return {};
    std::string password = RevealPassword(share, value->bytes);
    password.erase(std::find(password.begin(), password.end(), '\0'), password.end());
    return password.substr(0, SHPWLEN);
}

// The share's key, as the system names it; nothing for a share that does not exist.
std::optional<std::string> ShareKey(const char* netName, std::string& share) {
    if (netName == nullptr) return std::nullopt;
    share = hive::Cp1252ToUtf8(netName);
    if (!PlainShareName(share) || !TheRegistry().SubkeyNames(kLanManPath + share)) return std::nullopt;
    return kLanManPath + share;
}

void CopyField(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

unsigned WINAPI SvrNetShareGetInfo(const char* server, const char* netName, short level, char* buffer,
                                   unsigned short bufferSize, unsigned short* totalAvailable) {
    if (NET_API_STATUS answer = NetworkServicesAnswer(server); answer != NERR_Success) return answer;
    if (level != 50) return ERROR_INVALID_LEVEL;
    std::string share;
    std::optional<std::string> key = ShareKey(netName, share);
    if (!key) return NERR_NetNameNotFound;
    const std::string remark = TextValue(*key, "Remark");
    const std::string path = TextValue(*key, "Path");
    const size_t needed = sizeof(share_info_50) + remark.size() + 1 + path.size() + 1;
    if (totalAvailable != nullptr) *totalAvailable = static_cast<unsigned short>(std::min<size_t>(needed, 0xFFFF));
    if (buffer == nullptr || bufferSize < needed) return NERR_BufTooSmall;
    std::memset(buffer, 0, bufferSize);
    auto* info = reinterpret_cast<share_info_50*>(buffer);
    CopyField(info->shi50_netname, sizeof info->shi50_netname, hive::Utf8ToCp1252(share));
    info->shi50_type = static_cast<unsigned char>(NumberValue(*key, "Type"));
    info->shi50_flags = static_cast<unsigned short>(NumberValue(*key, "Flags"));
    char* text = buffer + sizeof(share_info_50);
    info->shi50_remark = text;
    std::memcpy(text, remark.c_str(), remark.size() + 1);
    text += remark.size() + 1;
    info->shi50_path = text;
    std::memcpy(text, path.c_str(), path.size() + 1);
    CopyField(info->shi50_rw_password, sizeof info->shi50_rw_password, PasswordValue(*key, share, "Parm1enc"));
    CopyField(info->shi50_ro_password, sizeof info->shi50_ro_password, PasswordValue(*key, share, "Parm2enc"));
    return NERR_Success;
}

// Level 50 with all parameters (0) keeps the passwords of the record; the share's other fields
// stay as they are.
unsigned WINAPI SvrNetShareSetInfo(const char* server, const char* netName, short level, const char* buffer,
                                   unsigned short bufferSize, short parmNum) {
    if (NET_API_STATUS answer = NetworkServicesAnswer(server); answer != NERR_Success) return answer;
    if (level != 50) return ERROR_INVALID_LEVEL;
    if (buffer == nullptr || bufferSize < sizeof(share_info_50) || parmNum != 0) return ERROR_INVALID_PARAMETER;
    std::string share;
    std::optional<std::string> key = ShareKey(netName, share);
    if (!key) return NERR_NetNameNotFound;
    const ShareSecurity* security = FindSecurity(Network(), share);
    if (security != nullptr && security->setInfoDenied) return ERROR_ACCESS_DENIED;
    const auto* info = reinterpret_cast<const share_info_50*>(buffer);
    auto field = [](const char* text) { return std::string(text, strnlen(text, SHPWLEN)); };
    const std::pair<const char*, std::string> passwords[] = {{"Parm1enc", field(info->shi50_rw_password)},
                                                             {"Parm2enc", field(info->shi50_ro_password)}};
    for (const auto& [name, password] : passwords) {
        if (TheRegistry().WriteValue(*key, name, hive::ValueData{REG_BINARY, ObscurePassword(share, password)}) !=
            ERROR_SUCCESS)
            return ERROR_CANTWRITE;
    }
    CurrentMachine().Record({{"event", "NetShareSetInfo"}, {"share", share}, {"level", 50}});
    return NERR_Success;
}

unsigned WINAPI SvrNetShareDel(const char* server, const char* netName, unsigned short) {
    if (NET_API_STATUS answer = NetworkServicesAnswer(server); answer != NERR_Success) return answer;
    std::string share;
    if (!ShareKey(netName, share)) return NERR_NetNameNotFound;
    const ShareSecurity* security = FindSecurity(Network(), share);
    if (security != nullptr && security->setInfoDenied) return ERROR_ACCESS_DENIED;
    if (TheRegistry().DeleteKey(HKEY_LOCAL_MACHINE, kLanManKey + share, true) != ERROR_SUCCESS) return ERROR_CANTWRITE;
    CurrentMachine().Record({{"event", "NetShareDel"}, {"share", share}});
    return NERR_Success;
}

}  // namespace

WIN32_EXPORT_AS("SVRAPI.DLL", "NetShareGetInfo", SvrNetShareGetInfo);
WIN32_EXPORT_AS("SVRAPI.DLL", "NetShareSetInfo", SvrNetShareSetInfo);
WIN32_EXPORT_AS("SVRAPI.DLL", "NetShareDel", SvrNetShareDel);
