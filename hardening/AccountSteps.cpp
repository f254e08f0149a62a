#include <string>

#include "app/ActionLog.h"
#include "app/Log.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "hardening/Accounts.h"
#include "platform/ProcedureCast.h"

namespace {

constexpr int kLoggedNameLength = 260;

// netapi32 for one entry, loaded by name and let go again when the entry is done.
class NetApiLibrary {
public:
    NetApiLibrary() : module_(LoadLibraryA("netapi32.dll")) {}
    ~NetApiLibrary() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    NetApiLibrary(const NetApiLibrary&) = delete;
    NetApiLibrary& operator=(const NetApiLibrary&) = delete;

    template <typename Pointer>
    Pointer Find(const char* name) const {
        return module_ == nullptr ? nullptr : ProcedureAs<Pointer>(GetProcAddress(module_, name));
    }

private:
    HMODULE module_;
};

// An account name in the log's 8-bit text, cut to what the log takes of it.
std::string LoggedName(const WCHAR* name) {
    const int size = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, name, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<size_t>(size) - 1);
    if (text.size() > kLoggedNameLength) text.resize(kLoggedNameLength);
    return text;
}

}  // namespace

void RemoveGroupMember(const WCHAR* member, const WCHAR* group) {
    NetApiLibrary netapi;
    auto deleteMembers = netapi.Find<decltype(&NetLocalGroupDelMembers)>("NetLocalGroupDelMembers");
    if (deleteMembers == nullptr) return;
    LOCALGROUP_MEMBERS_INFO_3 entry;
    entry.lgrmi3_domainandname = const_cast<WCHAR*>(member);
    if (deleteMembers(nullptr, group, 3, reinterpret_cast<LPBYTE>(&entry), 1) != 0) return;
    FormatMessageLine("The member \"%s\" was removed from the local group \"%s\".\r\n", LoggedName(member).c_str(),
                      LoggedName(group).c_str());
    LogAction({ActionKind::Account, LoggedName(member)}, ActionResult::Done);
    ++RemovalCounters.RemovedGroupMembers;
}

void DisableAccount(const WCHAR* name) {
    NetApiLibrary netapi;
    auto getInfo = netapi.Find<decltype(&NetUserGetInfo)>("NetUserGetInfo");
    auto setInfo = netapi.Find<decltype(&NetUserSetInfo)>("NetUserSetInfo");
    auto freeBuffer = netapi.Find<decltype(&NetApiBufferFree)>("NetApiBufferFree");
    if (getInfo == nullptr || setInfo == nullptr || freeBuffer == nullptr) return;
    LPBYTE buffer = nullptr;
    getInfo(nullptr, name, 1, &buffer);
    if (buffer == nullptr) return;
    auto* info = reinterpret_cast<USER_INFO_1*>(buffer);
    info->usri1_flags |= UF_ACCOUNTDISABLE;
    if (setInfo(nullptr, name, 1, buffer, nullptr) == 0) {
        FormatMessageLine("The account \"%s\" has been disabled.\r\n", LoggedName(name).c_str());
        LogAction({ActionKind::Account, LoggedName(name)}, ActionResult::Done);
        ++RemovalCounters.DisabledAccounts;
    }
    freeBuffer(buffer);
}

int RemoveListedGroupMembers() {
    for (const GroupMemberRow* row = Threat().GroupMemberTable; row != nullptr && row->Member != nullptr; ++row)
        RemoveGroupMember(row->Member, row->Group);
    return 1;
}

int DisableListedAccounts() {
    for (const WCHAR* const* entry = Threat().AccountTable; entry != nullptr && *entry != nullptr; ++entry)
        DisableAccount(*entry);
    return 1;
}
