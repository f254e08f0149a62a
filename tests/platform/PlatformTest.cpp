#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/TestMachine.h"

namespace {

struct VersionCase {
    const char* name;
    const char* platform;
    int major;
    int minor;
    int recognised;
    PlatformFlagSet expected;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class IdentifyPlatformTest : public testing::TestWithParam<VersionCase> {};

TEST_P(IdentifyPlatformTest, SetsTheFlagsOfTheVersion) {
    const VersionCase& c = GetParam();
    test::TestMachine machine;
    machine.Description()["windows"] = {{"platform", c.platform}, {"major", c.major}, {"minor", c.minor}};
    machine.Open();
    EXPECT_EQ(IdentifyPlatform(), c.recognised);
    EXPECT_EQ(PlatformFlags.IsNT, c.expected.IsNT);
    EXPECT_EQ(PlatformFlags.Is9x, c.expected.Is9x);
    EXPECT_EQ(PlatformFlags.IsNT4, c.expected.IsNT4);
    EXPECT_EQ(PlatformFlags.IsWin2000, c.expected.IsWin2000);
    EXPECT_EQ(PlatformFlags.IsWinME, c.expected.IsWinME);
    EXPECT_EQ(IsNTSystem(), c.expected.IsNT);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, IdentifyPlatformTest,
    //                  name          platform major minor known  IsNT Is9x NT4 2000 ME
    testing::Values(VersionCase{"Windows95", "9x", 4, 0, 1, {0, 1, 0, 0, 0}},
                    VersionCase{"Windows98", "9x", 4, 10, 1, {0, 1, 0, 0, 0}},
                    VersionCase{"WindowsME", "9x", 4, 90, 1, {0, 1, 0, 0, 1}},
                    VersionCase{"UnknownNineX", "9x", 4, 50, 0, {0, 1, 0, 0, 0}},
                    VersionCase{"NT351", "NT", 3, 51, 1, {1, 0, 1, 0, 0}},
                    VersionCase{"NT4", "NT", 4, 0, 1, {1, 0, 1, 0, 0}},
                    VersionCase{"Windows2000", "NT", 5, 0, 1, {1, 0, 0, 1, 0}},
                    VersionCase{"WindowsXP", "NT", 5, 1, 1, {1, 0, 0, 0, 0}},
                    VersionCase{"Server2003", "NT", 5, 2, 0, {1, 0, 0, 0, 0}},
                    VersionCase{"Windows7", "NT", 6, 1, 0, {1, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST(CheckBootMode, RequiredModeAgainstCurrentMode) {
    // Rows: required 0, 1, 2, 3; columns: current boot mode 0, 1, 2.
    const int expected[4][3] = {{1, 0, 0}, {0, 1, 1}, {0, 0, 1}, {1, 1, 1}};
    for (int current = 0; current < 3; ++current) {
        test::TestMachine machine;
        machine.Description()["bootMode"] = current;
        machine.Open();
        for (int required = 0; required < 4; ++required)
            EXPECT_EQ(CheckBootMode(required) != 0, expected[required][current] != 0)
                << "required " << required << ", current " << current;
    }
}

class SystemRestoreValue : public testing::Test {
protected:
    void Open(const char* value) {
        machine_.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 90}};
        if (value != nullptr)
            machine_.AddRegistry(std::string("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\VxD\\VxDMon]\n"
                                             "\"SystemRestore\"=\"") + value + "\"\n");
        machine_.Open();
    }

    test::TestMachine machine_;
    char buffer_[kRegistryStringBufferSize] = {};
};

TEST_F(SystemRestoreValue, IsReadIntoTheBuffer) {
    Open("Y");
    ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VxD\\VxDMon", "SystemRestore",
                                 buffer_),
              1);
    EXPECT_STREQ(buffer_, "Y");
}

TEST_F(SystemRestoreValue, LowerCaseIsReadAsWritten) {
    Open("y");
    ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VxD\\VxDMon", "SystemRestore",
                                 buffer_),
              1);
    EXPECT_EQ(buffer_[0], 'y');
}

TEST_F(SystemRestoreValue, MissingValueFails) {
    Open(nullptr);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VxD\\VxDMon", "SystemRestore",
                                 buffer_),
              0);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VxD\\VxDMon", "Other",
                                 buffer_),
              0);
}

}  // namespace
