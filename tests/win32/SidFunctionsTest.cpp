// The SID functions and account names of the layer, in Windows' layout and with its errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "security/SidBytes.h"
#include "support/TestMachine.h"
#include "win32api.h"

namespace {

TEST(SidFunctions, AllocateBuildsWindowsLayoutAndFreeTakesItBackOnce) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 9, 9, 9, 9, 9,
                                         9, &sid));
    const BYTE expected[] = {1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 0x02, 0, 0};
    EXPECT_EQ(std::memcmp(sid, expected, sizeof expected), 0);
    EXPECT_EQ(win32::SidText(static_cast<const BYTE*>(sid)), "S-1-5-32-544");
    EXPECT_EQ(FreeSid(sid), nullptr);
    EXPECT_EQ(FreeSid(sid), sid);

    EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 0, 0, 0, 0, 0, 0, 0, 0, &sid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(SidFunctions, EqualComparesWholeSids) {
    auto administrators = *win32::ParseSidText("S-1-5-32-544");
    auto users = *win32::ParseSidText("S-1-5-32-545");
    auto shorter = *win32::ParseSidText("S-1-5-32");
    EXPECT_TRUE(EqualSid(administrators.data(), win32::ParseSidText("S-1-5-32-544")->data()));
    EXPECT_FALSE(EqualSid(administrators.data(), users.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(EqualSid(administrators.data(), shorter.data()));
    BYTE broken[8] = {7, 0, 0, 0, 0, 0, 0, 5};
    EXPECT_FALSE(EqualSid(administrators.data(), broken));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
}

TEST(SidText, ReadsOnlyWellFormedSids) {
    EXPECT_TRUE(win32::ParseSidText("S-1-5-21-1004336348-1177238915-682003330-1003"));
    EXPECT_FALSE(win32::ParseSidText("S-2-5-32-544"));
    EXPECT_FALSE(win32::ParseSidText("S-1-5-32-4294967296"));
    EXPECT_FALSE(win32::ParseSidText("S-1"));
    EXPECT_FALSE(win32::ParseSidText("S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"));
    EXPECT_FALSE(win32::ParseSidText("Administrators"));
}

// LookupAccountSidA's buffers, of 64 characters each.
struct AccountLookup {
    char name[64] = {};
    char domain[64] = {};
    DWORD nameSize = sizeof name;
    DWORD domainSize = sizeof domain;
    SID_NAME_USE use = SidTypeUnknown;

    BOOL Of(const char* sid) {
        return LookupAccountSidA(nullptr, win32::ParseSidText(sid)->data(), name, &nameSize, domain, &domainSize, &use);
    }
};

struct AccountCase {
    const char* sid;
    const char* name;
    const char* domain;
    SID_NAME_USE use;
};

class LookupAccountSid : public testing::Test {
protected:
    void SetUp() override {
        machine_.Description()["token"] = {
            {"groups", {{{"sid", "S-1-5-21-1004336348-1177238915-682003330-1010"},
                         {"account", "OFFICE-PC\\Accounting"}}}}};
        machine_.Open();
    }
    test::TestMachine machine_;
};

TEST_F(LookupAccountSid, NamesWellKnownSidsAndTheTokensNamedGroups) {
    const AccountCase cases[] = {
        {"S-1-5-32-544", "Administrators", "BUILTIN", SidTypeAlias},
        {"S-1-1-0", "Everyone", "", SidTypeWellKnownGroup},
        {"S-1-5-11", "Authenticated Users", "NT AUTHORITY", SidTypeWellKnownGroup},
        {"S-1-5-21-1004336348-1177238915-682003330-1010", "Accounting", "OFFICE-PC", SidTypeGroup}};
    for (const AccountCase& c : cases) {
        AccountLookup lookup;
        ASSERT_TRUE(lookup.Of(c.sid)) << c.sid;
        EXPECT_STREQ(lookup.name, c.name);
        EXPECT_STREQ(lookup.domain, c.domain);
        EXPECT_EQ(lookup.nameSize, std::strlen(c.name));
        EXPECT_EQ(lookup.domainSize, std::strlen(c.domain));
        EXPECT_EQ(lookup.use, c.use);
    }
}

TEST_F(LookupAccountSid, ABufferTooSmallGetsTheSizesNeeded) {
    AccountLookup lookup;
    lookup.nameSize = 4;
    EXPECT_FALSE(lookup.Of("S-1-5-32-544"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(lookup.nameSize, 15u);
    EXPECT_EQ(lookup.domainSize, 8u);
    EXPECT_EQ(lookup.name[0], '\0');
}

TEST_F(LookupAccountSid, ALogonSessionHasNoName) {
    AccountLookup lookup;
    EXPECT_FALSE(lookup.Of("S-1-5-5-0-51234"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NONE_MAPPED));
}

}  // namespace
