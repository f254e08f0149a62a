// The administrator check and the privileges, against tokens given in machine.json.
#include <gtest/gtest.h>

#include <vector>

#include "machine/Machine.h"
#include "platform/Platform.h"
#include "platform/Privileges.h"
#include "support/TestMachine.h"

namespace {

using nlohmann::json;

const json kEnabled = {"mandatory", "enabledByDefault", "enabled"};

json Group(const char* sid, json attributes = kEnabled) { return {{"sid", sid}, {"attributes", attributes}}; }

// A plain user's groups, with the logon session (which has no account name) in the middle.
std::vector<json> UserGroups() {
    return {Group("S-1-1-0"), Group("S-1-5-32-545"), Group("S-1-5-4"),
            Group("S-1-5-5-0-70113", {"mandatory", "enabledByDefault", "enabled", "logonId"}), Group("S-1-5-11"),
            Group("S-1-2-0")};
}

void OpenWithToken(test::TestMachine& machine, const json& token) {
    machine.Description()["token"] = token;
    machine.Open();
    IdentifyPlatform();
}

// The attributes the process token gives a privilege now; -1 when it does not hold it.
long PrivilegeState(const char* name) {
    LUID luid;
    if (!LookupPrivilegeValueA(nullptr, name, &luid)) return -1;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return -1;
    DWORD size = 0;
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    std::vector<BYTE> block(size);
    GetTokenInformation(token, TokenPrivileges, block.data(), size, &size);
    CloseHandle(token);
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(block.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i)
        if (privileges->Privileges[i].Luid.LowPart == luid.LowPart) return privileges->Privileges[i].Attributes;
    return -1;
}

struct GroupsCase {
    const char* name;
    std::vector<json> groups;
    DWORD expected;
};

void PrintTo(const GroupsCase& c, std::ostream* out) { *out << c.name; }

class IsAdministratorCases : public testing::TestWithParam<GroupsCase> {};

TEST_P(IsAdministratorCases, LooksAtEveryGroup) {
    const GroupsCase& c = GetParam();
    test::TestMachine machine;
    OpenWithToken(machine, {{"groups", c.groups}});
    DWORD isAdministrator = 0;
    EXPECT_EQ(IsAdministrator(&isAdministrator), 0u);
    EXPECT_EQ(isAdministrator, c.expected);
}

std::vector<json> With(std::vector<json> groups, json group, bool last) {
    groups.insert(last ? groups.end() : groups.begin() + 1, std::move(group));
    return groups;
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, IsAdministratorCases,
    testing::Values(
        GroupsCase{"AdministratorsEnabled", With(UserGroups(), Group("S-1-5-32-544"), false), 1},
        GroupsCase{"AdministratorsOnlyForDeny", With(UserGroups(), Group("S-1-5-32-544", {"useForDenyOnly"}), false), 0},
        GroupsCase{"AdministratorsPresentNotEnabled",
                   With(UserGroups(), Group("S-1-5-32-544", {"mandatory", "enabledByDefault"}), false), 0},
        GroupsCase{"AdministratorsLastInTheList", With(UserGroups(), Group("S-1-5-32-544"), true), 1},
        GroupsCase{"AdministratorsAbsent", UserGroups(), 0},
        GroupsCase{"PowerUsersAreNoAdministrators", With(UserGroups(), Group("S-1-5-32-547"), true), 0},
        GroupsCase{"NoGroups", {}, 0}),
    [](const testing::TestParamInfo<GroupsCase>& info) { return info.param.name; });

TEST(IsAdministrator, AMachineWithoutATokenRunsAsAdministrator) {
    test::TestMachine machine;
    machine.Open();
    DWORD isAdministrator = 0;
    EXPECT_EQ(IsAdministrator(&isAdministrator), 0u);
    EXPECT_EQ(isAdministrator, 1u);
}

TEST(IsAdministrator, WithoutAFlagReportsAnInvalidParameter) {
    test::TestMachine machine;
    machine.Open();
    EXPECT_EQ(IsAdministrator(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(IsAdministrator, AMissingSidFunctionLeavesTheFlagAlone) {
    for (const char* missing : {"AllocateAndInitializeSid", "LookupAccountSidA", "EqualSid"}) {
        test::TestMachine machine;
        machine.Description()["missingFunctions"] = {missing};
        machine.Open();
        DWORD isAdministrator = 7;
        EXPECT_EQ(IsAdministrator(&isAdministrator), 0u) << missing;
        EXPECT_EQ(isAdministrator, 7u) << missing;
    }
}

TEST(EnableDebugPrivilege, EnablesAHeldPrivilege) {
    test::TestMachine machine;
    OpenWithToken(machine, {{"groups", UserGroups()}, {"privileges", {{"SeDebugPrivilege", "disabled"}}}});
    ASSERT_EQ(PrivilegeState("SeDebugPrivilege"), 0);
    EXPECT_TRUE(EnableDebugPrivilege());
    EXPECT_EQ(PrivilegeState("SeDebugPrivilege"), static_cast<long>(SE_PRIVILEGE_ENABLED));
    EXPECT_EQ(PrivilegeState("SeShutdownPrivilege"), -1);
}

TEST(EnableDebugPrivilege, SucceedsForATokenWithoutThePrivilege) {
    test::TestMachine machine;
    OpenWithToken(machine, {{"groups", UserGroups()}, {"privileges", {{"SeChangeNotifyPrivilege", "enabled"}}}});
    EXPECT_TRUE(EnableDebugPrivilege());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
    EXPECT_EQ(PrivilegeState("SeDebugPrivilege"), -1);
}

TEST(EnableShutdownPrivilege, EnablesTheShutdownPrivilege) {
    test::TestMachine machine;
    machine.Open();
    IdentifyPlatform();
    ASSERT_EQ(PrivilegeState("SeShutdownPrivilege"), 0);
    EXPECT_TRUE(EnableShutdownPrivilege());
    EXPECT_EQ(PrivilegeState("SeShutdownPrivilege"), static_cast<long>(SE_PRIVILEGE_ENABLED));
}

TEST(EnableDebugPrivilege, WithoutTheTokenFunctionsThereIsNothingToEnable) {
    test::TestMachine machine;
    machine.Description()["missingFunctions"] = {"AdjustTokenPrivileges"};
    machine.Open();
    IdentifyPlatform();
    EXPECT_TRUE(EnableDebugPrivilege());
    EXPECT_EQ(PrivilegeState("SeDebugPrivilege"), 0);
}

TEST(EnableDebugPrivilege, Windows98HasNoTokenAndSucceeds) {
    test::TestMachine machine;
    machine.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 10}};
    machine.Open();
    IdentifyPlatform();
    EXPECT_TRUE(EnableDebugPrivilege());
    EXPECT_TRUE(EnableShutdownPrivilege());
}

TEST(SetPrivilege, EnablesAndDisablesAgain) {
    test::TestMachine machine;
    machine.Open();
    EXPECT_EQ(SetPrivilege("SeRestorePrivilege", 1), 1);
    EXPECT_EQ(PrivilegeState("SeRestorePrivilege"), static_cast<long>(SE_PRIVILEGE_ENABLED));
    EXPECT_EQ(SetPrivilege("SeRestorePrivilege", 0), 1);
    EXPECT_EQ(PrivilegeState("SeRestorePrivilege"), 0);
}

TEST(SetPrivilege, FailsForAPrivilegeWindowsDoesNotKnow) {
    test::TestMachine machine;
    machine.Open();
    EXPECT_EQ(SetPrivilege("SeNoSuchPrivilege", 1), 0);
}

TEST(SetPrivilege, FailsWhenTheSystemLacksOpenProcessToken) {
    test::TestMachine machine;
    machine.Description()["missingFunctions"] = {"OpenProcessToken"};
    machine.Open();
    EXPECT_EQ(SetPrivilege("SeRestorePrivilege", 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_EQ(PrivilegeState("SeRestorePrivilege"), 0);
}

}  // namespace
