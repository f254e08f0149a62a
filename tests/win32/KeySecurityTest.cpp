// Access lists built with the advapi32 functions and set on keys with RegSetKeySecurity.
#include <gtest/gtest.h>

#include <vector>

#include "support/TestMachine.h"
#include "win32api.h"

namespace {

constexpr char kAlice[] = "S-1-5-21-1004336348-1177238915-682003330-1003";

// A SID built by AllocateAndInitializeSid, freed with the object.
class OwnedSid {
public:
    OwnedSid(SID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD first, DWORD second) {
        AllocateAndInitializeSid(&authority, count, first, second, 0, 0, 0, 0, 0, 0, &sid_);
    }
    ~OwnedSid() { FreeSid(sid_); }
    OwnedSid(const OwnedSid&) = delete;
    OwnedSid& operator=(const OwnedSid&) = delete;
    PSID Get() const { return sid_; }

private:
    PSID sid_ = nullptr;
};

OwnedSid Administrators() { return OwnedSid(SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS); }
OwnedSid Everyone() { return OwnedSid(SECURITY_WORLD_SID_AUTHORITY, 1, 0, 0); }

// An access list in a buffer of its own, with room for a few entries.
class AccessList {
public:
    AccessList() : bytes_(256, 0) { EXPECT_TRUE(InitializeAcl(Acl(), 256, ACL_REVISION)); }
    PACL Acl() { return reinterpret_cast<PACL>(bytes_.data()); }
    void Allow(DWORD mask, PSID sid) { EXPECT_TRUE(AddAccessAllowedAce(Acl(), ACL_REVISION, mask, sid)); }
    // Windows builds these with AddAccessDeniedAce; the layout is that of an allowing entry.
    void Deny(DWORD mask, PSID sid) {
        const std::size_t offset = EndOfEntries();
        Allow(mask, sid);
        bytes_[offset] = ACCESS_DENIED_ACE_TYPE;
    }

private:
    std::size_t EndOfEntries() {
        std::size_t offset = sizeof(ACL);
        for (WORD i = 0; i < Acl()->AceCount; ++i) offset += bytes_[offset + 2] | (bytes_[offset + 3] << 8);
        return offset;
    }
    std::vector<BYTE> bytes_;
};

class KeySecurity : public ::testing::Test {
protected:
    void SetUp() override {
        machine_.Description()["currentUser"] = kAlice;
        machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList\S-1-5-21-1004336348-1177238915-682003330-1003]
"ProfileImagePath"="C:\\Documents and Settings\\alice"

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Locked]

[HKEY_CURRENT_USER\Software\Vendor]
)");
        machine_.Description()["registryAccess"] = {
            {{"key", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Locked"}, {"deny", {"DELETE", "KEY_SET_VALUE"}}}};
        machine_.Open();
    }

    // Sets the list on SOFTWARE\Vendor\Locked through a handle with WRITE_DAC.
    LONG SetList(PACL acl, BOOL present = TRUE) {
        SECURITY_DESCRIPTOR descriptor;
        EXPECT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        EXPECT_TRUE(SetSecurityDescriptorDacl(&descriptor, present, acl, FALSE));
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Locked", 0, WRITE_DAC, &key), ERROR_SUCCESS);
        const LONG result = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
        RegCloseKey(key);
        return result;
    }

    static bool Opens(REGSAM access) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Locked", 0, access, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

    std::vector<nlohmann::json> Resets() const {
        std::vector<nlohmann::json> events;
        for (const auto& event : machine_.Journal())
            if (event.value("event", "") == "RegSetKeySecurity") events.push_back(event);
        return events;
    }

    test::TestMachine machine_;
};

}  // namespace

TEST_F(KeySecurity, AListGrantingAdministratorsEverythingLiftsTheMachinesDenial) {
    EXPECT_FALSE(Opens(DELETE));
    AccessList list;
    list.Allow(KEY_ALL_ACCESS, Administrators().Get());
    ASSERT_EQ(SetList(list.Acl()), ERROR_SUCCESS);
    EXPECT_TRUE(Opens(DELETE | KEY_SET_VALUE));
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Locked"), ERROR_SUCCESS);

    const auto resets = Resets();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0]["key"], "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Locked");
    EXPECT_EQ(resets[0]["granted"], KEY_ALL_ACCESS);
}

TEST_F(KeySecurity, EntriesAreReadInOrderForTheTokensUserAndGroups) {
    AccessList list;
    list.Deny(DELETE, Administrators().Get());
    list.Allow(GENERIC_ALL, Everyone().Get());
    ASSERT_EQ(SetList(list.Acl()), ERROR_SUCCESS);
    EXPECT_FALSE(Opens(DELETE));
    EXPECT_TRUE(Opens(KEY_SET_VALUE | KEY_QUERY_VALUE));

    AccessList forOthers;
    forOthers.Allow(KEY_ALL_ACCESS, OwnedSid(SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                             DOMAIN_ALIAS_RID_GUESTS)
                                        .Get());
    ASSERT_EQ(SetList(forOthers.Acl()), ERROR_SUCCESS);
    EXPECT_FALSE(Opens(KEY_QUERY_VALUE));
    // Administrators own the key: they may still read and change its list.
    EXPECT_TRUE(Opens(READ_CONTROL | WRITE_DAC));
}

TEST_F(KeySecurity, NoListMeansEveryoneMayDoEverything) {
    ASSERT_EQ(SetList(nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(Opens(KEY_ALL_ACCESS));
    AccessList empty;
    ASSERT_EQ(SetList(empty.Acl()), ERROR_SUCCESS);
    EXPECT_FALSE(Opens(KEY_QUERY_VALUE));
    ASSERT_EQ(SetList(empty.Acl(), FALSE), ERROR_SUCCESS);
    EXPECT_TRUE(Opens(KEY_ALL_ACCESS));
}

TEST_F(KeySecurity, TheHandleNeedsWriteDacAndTheDescriptorMustBeWellFormed) {
    AccessList list;
    list.Allow(KEY_ALL_ACCESS, Administrators().Get());
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, list.Acl(), FALSE));

    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Locked", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegSetKeySecurity(readOnly, DACL_SECURITY_INFORMATION, &descriptor), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetKeySecurity(readOnly, DACL_SECURITY_INFORMATION, nullptr), ERROR_INVALID_PARAMETER);
    RegCloseKey(readOnly);

    list.Acl()->AclSize = sizeof(ACL) + 4;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Locked", 0, WRITE_DAC, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor), ERROR_INVALID_SECURITY_DESCR);
    descriptor.Revision = 2;
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor), ERROR_INVALID_SECURITY_DESCR);
    RegCloseKey(key);
    EXPECT_FALSE(Opens(DELETE));
    EXPECT_TRUE(Resets().empty());
}

TEST_F(KeySecurity, AccessListsRefuseWhatTheyHaveNoRoomFor) {
    const OwnedSid administrators = Administrators();
    std::vector<BYTE> buffer(64, 0);
    auto* acl = reinterpret_cast<PACL>(buffer.data());
    EXPECT_FALSE(InitializeAcl(acl, 4, ACL_REVISION));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(InitializeAcl(acl, 64, 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Header 8, entry 8 and the SID of 16 bytes: one entry fits in 32 bytes, a second does not.
    ASSERT_TRUE(InitializeAcl(acl, 32, ACL_REVISION));
    EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, administrators.Get()));
    EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, administrators.Get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALLOTTED_SPACE_EXCEEDED));
    EXPECT_EQ(acl->AceCount, 1);

    ASSERT_TRUE(InitializeAcl(acl, 64, ACL_REVISION));
    BYTE notASid[16] = {7};
    EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, notASid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
}
