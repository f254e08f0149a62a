// The process token of a machine image: machine.json's groups and privileges, read back in
// Windows' layouts, changed by AdjustTokenPrivileges, and the faults machine.json can hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "security/SidBytes.h"
#include "support/TestMachine.h"
#include "win32api.h"

namespace {

using nlohmann::json;

class ProcessToken : public testing::Test {
protected:
    void Open(const json& token) {
        machine_.Description()["token"] = token;
        machine_.Open();
    }
    HANDLE Token(DWORD access) {
        HANDLE token = nullptr;
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
        return token;
    }
    std::vector<BYTE> Information(HANDLE token, TOKEN_INFORMATION_CLASS informationClass) {
        DWORD size = 0;
        EXPECT_FALSE(GetTokenInformation(token, informationClass, nullptr, 0, &size));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> block(size);
        DWORD written = 0;
        EXPECT_TRUE(GetTokenInformation(token, informationClass, block.data(), size, &written));
        EXPECT_EQ(written, size);
        return block;
    }
    DWORD PrivilegeAttributes(const char* name) {
        LUID luid;
        EXPECT_TRUE(LookupPrivilegeValueA(nullptr, name, &luid));
        std::vector<BYTE> block = Information(Token(TOKEN_QUERY), TokenPrivileges);
        const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(block.data());
        for (DWORD i = 0; i < privileges->PrivilegeCount; ++i)
            if (privileges->Privileges[i].Luid.LowPart == luid.LowPart) return privileges->Privileges[i].Attributes;
        return 0xFFFFFFFF;
    }
    test::TestMachine machine_;
};

const json kUserToken = {
    {"user", "S-1-5-21-1004336348-1177238915-682003330-1003"},
    {"groups",
     {{{"sid", "S-1-1-0"}, {"attributes", {"mandatory", "enabledByDefault", "enabled"}}},
      {{"sid", "S-1-5-32-544"}, {"attributes", {"useForDenyOnly"}}},
      {{"sid", "S-1-5-21-1004336348-1177238915-682003330-1010"}, {"attributes", {"enabled"}},
       {"account", "OFFICE-PC\\Accounting"}}}},
    {"privileges", {{"SeChangeNotifyPrivilege", "enabled"}, {"SeShutdownPrivilege", "disabled"}}}};

TEST_F(ProcessToken, GroupsComeBackInOrderWithTheirAttributesAndSidsInsideTheBlock) {
    Open(kUserToken);
    std::vector<BYTE> block = Information(Token(TOKEN_QUERY), TokenGroups);
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(block.data());
    ASSERT_EQ(groups->GroupCount, 3u);
    const char* sids[] = {"S-1-1-0", "S-1-5-32-544", "S-1-5-21-1004336348-1177238915-682003330-1010"};
    const DWORD attributes[] = {SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED,
                                SE_GROUP_USE_FOR_DENY_ONLY, SE_GROUP_ENABLED};
    for (DWORD i = 0; i < 3; ++i) {
        const BYTE* sid = static_cast<const BYTE*>(groups->Groups[i].Sid);
        ASSERT_GE(sid, block.data());
        ASSERT_LE(sid + win32::SidLength(sid), block.data() + block.size());
        EXPECT_EQ(win32::SidText(sid), sids[i]);
        EXPECT_EQ(groups->Groups[i].Attributes, attributes[i]);
    }
}

TEST_F(ProcessToken, TheUserIsTheTokensOwnSid) {
    Open(kUserToken);
    std::vector<BYTE> block = Information(Token(TOKEN_QUERY), TokenUser);
    const auto* user = reinterpret_cast<const TOKEN_USER*>(block.data());
    EXPECT_EQ(win32::SidText(static_cast<const BYTE*>(user->User.Sid)),
              "S-1-5-21-1004336348-1177238915-682003330-1003");
}

TEST_F(ProcessToken, WithoutATokenTheMachineGivesAnAdministratorsOne) {
    machine_.Open();
    std::vector<BYTE> block = Information(Token(TOKEN_QUERY), TokenGroups);
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(block.data());
    bool administrators = false;
    for (DWORD i = 0; i < groups->GroupCount; ++i)
        if (win32::SidText(static_cast<const BYTE*>(groups->Groups[i].Sid)) == "S-1-5-32-544")
            administrators = (groups->Groups[i].Attributes & SE_GROUP_ENABLED) != 0;
    EXPECT_TRUE(administrators);
    EXPECT_EQ(PrivilegeAttributes("SeDebugPrivilege"), 0u);
    EXPECT_EQ(PrivilegeAttributes("SeRestorePrivilege"), 0u);
    EXPECT_NE(PrivilegeAttributes("SeChangeNotifyPrivilege") & SE_PRIVILEGE_ENABLED, 0u);
}

TEST_F(ProcessToken, AdjustingAHeldPrivilegeReportsItsPreviousState) {
    Open(kUserToken);
    HANDLE token = Token(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY);
    TOKEN_PRIVILEGES wanted = {1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
    ASSERT_TRUE(LookupPrivilegeValueA("", "SeShutdownPrivilege", &wanted.Privileges[0].Luid));
    TOKEN_PRIVILEGES previous = {};
    DWORD size = 0;
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &wanted, sizeof previous, &previous, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(size, sizeof(TOKEN_PRIVILEGES));
    ASSERT_EQ(previous.PrivilegeCount, 1u);
    EXPECT_EQ(previous.Privileges[0].Attributes, 0u);
    EXPECT_EQ(PrivilegeAttributes("SeShutdownPrivilege"), static_cast<DWORD>(SE_PRIVILEGE_ENABLED));
}

TEST_F(ProcessToken, APrivilegeTheTokenLacksIsNotAssignedButTheCallSucceeds) {
    Open(kUserToken);
    TOKEN_PRIVILEGES wanted = {1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &wanted.Privileges[0].Luid));
    EXPECT_TRUE(AdjustTokenPrivileges(Token(TOKEN_ADJUST_PRIVILEGES), FALSE, &wanted, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
    EXPECT_EQ(PrivilegeAttributes("SeDebugPrivilege"), 0xFFFFFFFFu);
}

TEST_F(ProcessToken, APreviousStateBufferTooSmallChangesNothing) {
    Open(kUserToken);
    TOKEN_PRIVILEGES wanted = {1, {{{0, 0}, 0}}};
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeChangeNotifyPrivilege", &wanted.Privileges[0].Luid));
    TOKEN_PRIVILEGES previous = {};
    DWORD size = 0;
    EXPECT_FALSE(AdjustTokenPrivileges(Token(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY), FALSE, &wanted, 4, &previous,
                                       &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, sizeof(TOKEN_PRIVILEGES));
    EXPECT_NE(PrivilegeAttributes("SeChangeNotifyPrivilege") & SE_PRIVILEGE_ENABLED, 0u);
}

TEST_F(ProcessToken, DisablingAllTurnsEveryPrivilegeOff) {
    Open(kUserToken);
    EXPECT_TRUE(AdjustTokenPrivileges(Token(TOKEN_ADJUST_PRIVILEGES), TRUE, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(PrivilegeAttributes("SeChangeNotifyPrivilege") & SE_PRIVILEGE_ENABLED, 0u);
}

TEST_F(ProcessToken, EachCallNeedsItsAccessRight) {
    Open(kUserToken);
    DWORD size = 0;
    EXPECT_FALSE(GetTokenInformation(Token(TOKEN_ADJUST_PRIVILEGES), TokenGroups, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    TOKEN_PRIVILEGES wanted = {1, {{{19, 0}, SE_PRIVILEGE_ENABLED}}};
    EXPECT_FALSE(AdjustTokenPrivileges(Token(TOKEN_QUERY), FALSE, &wanted, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(GetTokenInformation(GetCurrentProcess(), TokenGroups, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ProcessToken, TheOwnProcessHandleNeedsQueryAccessToOpenItsToken) {
    Open(kUserToken);
    HANDLE token = nullptr;
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, GetCurrentProcessId());
    ASSERT_NE(process, nullptr);
    EXPECT_FALSE(OpenProcessToken(process, TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(process);
    process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    EXPECT_TRUE(OpenProcessToken(process, TOKEN_QUERY, &token));
    EXPECT_TRUE(CloseHandle(token));
    EXPECT_TRUE(CloseHandle(process));
}

TEST(LookupPrivilegeValue, KnowsTheNamesOfTheLocalSystemOnly) {
    test::TestMachine machine;
    machine.Description()["environment"] = {{"COMPUTERNAME", "OFFICE-PC"}};
    machine.Open();
    LUID luid{};
    EXPECT_TRUE(LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &luid));
    EXPECT_EQ(luid.LowPart, 20u);
    EXPECT_EQ(luid.HighPart, 0);
    EXPECT_TRUE(LookupPrivilegeValueA("\\\\office-pc", "seshutdownprivilege", &luid));
    EXPECT_EQ(luid.LowPart, 19u);
    EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeFlyingPrivilege", &luid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
    EXPECT_FALSE(LookupPrivilegeValueA("FILESERVER", "SeDebugPrivilege", &luid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
}

struct TokenFault {
    const char* name;
    json token;
    const char* message;
};

void PrintTo(const TokenFault& c, std::ostream* out) { *out << c.name; }

class TokenFaults : public testing::TestWithParam<TokenFault> {};

TEST_P(TokenFaults, StopTheImageFromOpeningWithAMessage) {
    const TokenFault& c = GetParam();
    test::TestMachine machine;
    machine.Description()["token"] = c.token;
    try {
        machine.Open();
        FAIL() << "the image opened";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TokenFaults,
    testing::Values(
        TokenFault{"SidText", {{"groups", {{{"sid", "S-1-5-x"}}}}}, "\"S-1-5-x\" is not a SID"},
        TokenFault{"GroupWithoutSid", {{"groups", {{{"attributes", {"enabled"}}}}}}, "each group must be an object"},
        TokenFault{"GroupAttribute", {{"groups", {{{"sid", "S-1-1-0"}, {"attributes", {"on"}}}}}},
                   "group attribute \"on\" is not one of"},
        TokenFault{"PrivilegeName", {{"privileges", {{"SeMagicPrivilege", "enabled"}}}},
                   "\"SeMagicPrivilege\" is not a privilege"},
        TokenFault{"PrivilegeState", {{"privileges", {{"SeDebugPrivilege", true}}}},
                   "SeDebugPrivilege must be \"enabled\" or \"disabled\""}),
    [](const testing::TestParamInfo<TokenFault>& info) { return info.param.name; });

}  // namespace
