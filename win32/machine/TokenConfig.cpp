#include "machine/TokenConfig.h"

#include <stdexcept>

#include "machine/NoCase.h"
#include "security/PrivilegeNames.h"

namespace win32 {
namespace {

using nlohmann::json;

const char kLocalAdministrator[] = "S-1-5-21-1004336348-1177238915-682003330-500";
const DWORD kStandardGroup = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

[[noreturn]] void Fail(const std::string& fileName, const std::string& what) {
    throw std::runtime_error(fileName + ": token: " + what);
}

SidBytes SidOf(const std::string& text, const std::string& fileName) {
    std::optional<SidBytes> sid = ParseSidText(text);
    if (!sid) Fail(fileName, "\"" + text + "\" is not a SID such as S-1-5-32-544");
    return *sid;
}

LUID PrivilegeOf(const std::string& name, const std::string& fileName) {
    std::optional<LUID> luid = PrivilegeValue(name);
    if (!luid) Fail(fileName, "\"" + name + "\" is not a privilege Windows knows, such as SeDebugPrivilege");
    return *luid;
}

// A user's SID from currentUser when it is one, else the local Administrator's.
SidBytes UserSid(const std::string& userSid) {
    std::optional<SidBytes> sid = ParseSidText(userSid);
    return sid ? *sid : *ParseSidText(kLocalAdministrator);
}

DWORD GroupAttribute(const std::string& name, const std::string& fileName) {
    static const std::pair<const char*, DWORD> kNames[] = {
        {"mandatory", SE_GROUP_MANDATORY},      {"enabledByDefault", SE_GROUP_ENABLED_BY_DEFAULT},
        {"enabled", SE_GROUP_ENABLED},          {"owner", SE_GROUP_OWNER},
        {"useForDenyOnly", SE_GROUP_USE_FOR_DENY_ONLY}, {"logonId", SE_GROUP_LOGON_ID},
        {"resource", SE_GROUP_RESOURCE}};
    for (const auto& [known, bit] : kNames)
        if (EqualNoCase(name, known)) return bit;
    Fail(fileName, "group attribute \"" + name +
                       "\" is not one of mandatory, enabledByDefault, enabled, owner, useForDenyOnly, logonId, resource");
}

TokenGroup ParseGroup(const json& entry, const std::string& fileName) {
    if (!entry.is_object() || !entry.contains("sid") || !entry["sid"].is_string())
        Fail(fileName, "each group must be an object with a \"sid\"");
    TokenGroup group;
    group.sid = SidOf(entry["sid"].get<std::string>(), fileName);
    if (auto attributes = entry.find("attributes"); attributes != entry.end()) {
        if (!attributes->is_array()) Fail(fileName, "a group's \"attributes\" must be a list of names");
        for (const json& name : *attributes) {
            if (!name.is_string()) Fail(fileName, "a group's \"attributes\" must be a list of names");
            group.attributes |= GroupAttribute(name.get<std::string>(), fileName);
        }
    }
    if (auto account = entry.find("account"); account != entry.end()) {
        if (!account->is_string()) Fail(fileName, "a group's \"account\" must be a text such as OFFICE-PC\\\\Staff");
        group.account = account->get<std::string>();
    }
    return group;
}

TokenPrivilege ParsePrivilege(const std::string& name, const json& state, const std::string& fileName) {
    std::string text = state.is_string() ? state.get<std::string>() : "";
    if (text != "enabled" && text != "disabled")
        Fail(fileName, "privilege " + name + " must be \"enabled\" or \"disabled\"");
    DWORD attributes = text == "enabled" ? SE_PRIVILEGE_ENABLED | SE_PRIVILEGE_ENABLED_BY_DEFAULT : 0;
    return {PrivilegeOf(name, fileName), attributes};
}

}  // namespace

ProcessToken AdministratorToken(const std::string& userSid) {
    ProcessToken token;
    token.user = UserSid(userSid);
    const std::pair<const char*, DWORD> groups[] = {
        {"S-1-1-0", kStandardGroup},
        {"S-1-5-32-544", kStandardGroup | SE_GROUP_OWNER},
        {"S-1-5-32-545", kStandardGroup},
        {"S-1-5-4", kStandardGroup},
        {"S-1-5-11", kStandardGroup},
        {"S-1-5-5-0-51234", kStandardGroup | SE_GROUP_LOGON_ID},
        {"S-1-2-0", kStandardGroup}};
    for (const auto& [sid, attributes] : groups) token.groups.push_back({*ParseSidText(sid), attributes, ""});
    const char* const enabled[] = {"SeChangeNotifyPrivilege", "SeImpersonatePrivilege", "SeCreateGlobalPrivilege"};
    const char* const disabled[] = {
        "SeSecurityPrivilege",       "SeBackupPrivilege",           "SeRestorePrivilege",
        "SeSystemtimePrivilege",     "SeShutdownPrivilege",         "SeRemoteShutdownPrivilege",
        "SeTakeOwnershipPrivilege",  "SeDebugPrivilege",            "SeSystemEnvironmentPrivilege",
        "SeSystemProfilePrivilege",  "SeProfileSingleProcessPrivilege", "SeIncreaseBasePriorityPrivilege",
        "SeLoadDriverPrivilege",     "SeCreatePagefilePrivilege",   "SeIncreaseQuotaPrivilege",
        "SeUndockPrivilege",         "SeManageVolumePrivilege"};
    for (const char* name : enabled)
        token.privileges.push_back({*PrivilegeValue(name), SE_PRIVILEGE_ENABLED | SE_PRIVILEGE_ENABLED_BY_DEFAULT});
    for (const char* name : disabled) token.privileges.push_back({*PrivilegeValue(name), 0});
    return token;
}

ProcessToken ParseProcessToken(const json* token, const std::string& currentUser, const std::string& fileName) {
    if (token == nullptr) return AdministratorToken(currentUser);
    if (!token->is_object()) Fail(fileName, "\"token\" must be an object with \"groups\" and \"privileges\"");
    ProcessToken result;
    if (auto user = token->find("user"); user != token->end()) {
        if (!user->is_string()) Fail(fileName, "\"user\" must be a SID");
        result.user = SidOf(user->get<std::string>(), fileName);
    } else {
        result.user = UserSid(currentUser);
    }
    if (auto groups = token->find("groups"); groups != token->end()) {
        if (!groups->is_array()) Fail(fileName, "\"groups\" must be a list");
        for (const json& entry : *groups) result.groups.push_back(ParseGroup(entry, fileName));
    }
    if (auto privileges = token->find("privileges"); privileges != token->end()) {
        if (!privileges->is_object())
            Fail(fileName, "\"privileges\" must be an object such as {\"SeDebugPrivilege\": \"disabled\"}");
        for (const auto& [name, state] : privileges->items())
            result.privileges.push_back(ParsePrivilege(name, state, fileName));
    }
    return result;
}

}  // namespace win32
