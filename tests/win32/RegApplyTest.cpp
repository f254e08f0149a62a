#include <gtest/gtest.h>

#include "TestHives.h"
#include "hive/EmptyHive.h"
#include "hive/Hive.h"
#include "regfile/RegApply.h"
#include "regfile/RegFileError.h"
#include "regfile/RegParser.h"

using namespace regfile;
using win32::hive::Hive;
using win32::hive::OpenMode;
using testhives::TemporaryDirectory;

namespace {

class RegApply : public ::testing::Test {
protected:
    void SetUp() override {
        win32::hive::CreateEmptyHive(directory_ / "SYSTEM");
        win32::hive::CreateEmptyHive(directory_ / "USER");
        system_ = std::make_unique<Hive>(Hive::Open(directory_ / "SYSTEM", OpenMode::ReadWrite));
        user_ = std::make_unique<Hive>(Hive::Open(directory_ / "USER", OpenMode::ReadWrite));
        targets_ = {
            {"HKEY_LOCAL_MACHINE\\SYSTEM", system_.get()},
            {"HKEY_USERS\\S-1-5-21-7-1003", user_.get()},
            {"HKEY_CURRENT_USER", user_.get()},
        };
    }

    void Apply(const std::string& body) {
        ApplyRegRecords(ParseRegText("Windows Registry Editor Version 5.00\n\n" + body), targets_);
    }

    TemporaryDirectory directory_;
    std::unique_ptr<Hive> system_;
    std::unique_ptr<Hive> user_;
    std::vector<HiveTarget> targets_;
};

}  // namespace

TEST_F(RegApply, SendsEachRecordToTheHiveMountedAboveIt) {
    Apply(
        "[HKEY_LOCAL_MACHINE]\n"
        "[hkey_local_machine\\system\\Select]\n\"Current\"=dword:00000001\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM]\n@=\"root default\"\n"
        "[HKEY_CURRENT_USER\\Software\\A]\n\"x\"=\"1\"\n"
        "[HKEY_USERS\\S-1-5-21-7-1003\\Software\\B]\n");
    const auto select = system_->FindKeyPath("Select");
    ASSERT_TRUE(select);
    EXPECT_TRUE(system_->FindValue(*select, "Current"));
    EXPECT_TRUE(system_->FindValue(system_->Root(), ""));
    EXPECT_TRUE(user_->FindKeyPath("Software\\A"));
    EXPECT_TRUE(user_->FindKeyPath("Software\\B"));
    EXPECT_FALSE(system_->FindKeyPath("Software"));
}

TEST_F(RegApply, DeletesKeysAndValuesAndIgnoresMissingOnes) {
    Apply(
        "[HKEY_CURRENT_USER\\Run]\n\"Keep\"=\"k\"\n\"Drop\"=\"d\"\n"
        "[HKEY_CURRENT_USER\\Doomed\\Child]\n\"v\"=\"x\"\n"
        "[HKEY_CURRENT_USER\\Run]\n\"DROP\"=-\n\"NeverThere\"=-\n"
        "[-HKEY_CURRENT_USER\\doomed]\n"
        "[-HKEY_CURRENT_USER\\NeverThere]\n"
        "[HKEY_CURRENT_USER\\NoSuchKey]\n\"x\"=-\n");
    const auto run = user_->FindKeyPath("Run");
    ASSERT_TRUE(run);
    EXPECT_TRUE(user_->FindValue(*run, "Keep"));
    EXPECT_FALSE(user_->FindValue(*run, "Drop"));
    EXPECT_FALSE(user_->FindKeyPath("Doomed"));
}

TEST_F(RegApply, RefusesRecordsUnderNoHiveNamingTheKeyAndLine) {
    try {
        Apply("[HKEY_CURRENT_USER\\Fine]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n");
        FAIL() << "applied";
    } catch (const RegFileError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.Line(), 5);
        EXPECT_NE(message.find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor"), std::string::npos) << message;
        EXPECT_NE(message.find("HKEY_LOCAL_MACHINE\\SYSTEM"), std::string::npos) << message;
    }
    EXPECT_THROW(Apply("[HKEY_LOCAL_MACHINE]\n\"v\"=\"x\"\n"), RegFileError);
    EXPECT_THROW(Apply("[HKEY_LOCAL_MACHINE\\SYSTEMS]\n"), RegFileError);
}

TEST_F(RegApply, RefusesToDeleteTheRootOfAHive) {
    try {
        Apply("[-HKEY_LOCAL_MACHINE\\SYSTEM]\n");
        FAIL() << "applied";
    } catch (const RegFileError& error) {
        EXPECT_NE(std::string(error.what()).find("root of a hive"), std::string::npos) << error.what();
    }
}
