// Setting one privilege of a token: only when the token holds it, only when it changes, and
// counted as done only when the system assigned it.
#include <gtest/gtest.h>

#include "processes/FakeSystem.h"
#include "processes/SnapshotCursor.h"

namespace {

using test::FakeSystem;
using test::kDebugPrivilegeLuid;

const HANDLE kToken = reinterpret_cast<HANDLE>(0x77);

struct PrivilegeCase {
    const char* what;
    std::vector<LUID_AND_ATTRIBUTES> held;
    const char* name;
    bool enable;
    bool expected;
    int adjustCalls;
    int previous;  // -1: not written
    DWORD attributesAfter;  // of the first held privilege
};

class TokenPrivilege : public testing::TestWithParam<PrivilegeCase> {};

TEST_P(TokenPrivilege, ChangesOnlyWhatIsHeldAndDifferent) {
    const PrivilegeCase& c = GetParam();
    FakeSystem system;
    system.TokenPrivileges = c.held;
    BYTE previous = 0xEE;
    EXPECT_EQ(EnableTokenPrivilege(kToken, c.name, c.enable, &previous), c.expected) << c.what;
    EXPECT_EQ(system.AdjustCalls, c.adjustCalls) << c.what;
    EXPECT_EQ(previous, c.previous < 0 ? 0xEE : c.previous) << c.what;
    if (!c.held.empty()) EXPECT_EQ(system.TokenPrivileges[0].Attributes, c.attributesAfter) << c.what;
}

const LUID kDebug = {kDebugPrivilegeLuid, 0};
const LUID kShutdown = {19, 0};

INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenPrivilege,
    testing::Values(
        PrivilegeCase{"held, disabled, enabled", {{kShutdown, 0}, {kDebug, 0}}, "SeDebugPrivilege", true, true, 1, 0, 0},
        PrivilegeCase{"held, default flag kept", {{kDebug, SE_PRIVILEGE_ENABLED_BY_DEFAULT}}, "SeDebugPrivilege", true,
                      true, 1, 0, SE_PRIVILEGE_ENABLED_BY_DEFAULT | SE_PRIVILEGE_ENABLED},
        PrivilegeCase{"already enabled", {{kDebug, SE_PRIVILEGE_ENABLED}}, "SeDebugPrivilege", true, true, 0, 1,
                      SE_PRIVILEGE_ENABLED},
        PrivilegeCase{"already disabled", {{kDebug, 0}}, "SeDebugPrivilege", false, true, 0, 0, 0},
        PrivilegeCase{"disabled on request", {{kDebug, SE_PRIVILEGE_ENABLED}}, "SeDebugPrivilege", false, true, 1, 1,
                      0},
        PrivilegeCase{"not held", {{kShutdown, 0}}, "SeDebugPrivilege", true, false, 0, -1, 0},
        PrivilegeCase{"empty token", {}, "SeDebugPrivilege", true, false, 0, -1, 0},
        PrivilegeCase{"unknown name", {{kDebug, 0}}, "SeNoSuchPrivilege", true, false, 0, -1, 0}));

TEST(TokenPrivilege, TheSystemAssigningNothingIsAFailure) {
    FakeSystem system;
    system.TokenPrivileges = {{kDebug, 0}};
    // The call succeeds but assigns nothing, as when the privilege went between the two calls.
    DynamicFunctionSlots.AdjustTokenPrivileges = [](HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES,
                                                    PDWORD) -> BOOL {
        DynamicFunctionSlots.SetLastError(ERROR_NOT_ALL_ASSIGNED);
        return TRUE;
    };
    EXPECT_FALSE(EnableTokenPrivilege(kToken, "SeDebugPrivilege", true, nullptr));
}

}  // namespace
