// RegFlushKey: the hive that holds the key reaches its file at once, and only that hive; a hive
// that cannot be written is an error the caller sees, and stays to be named when the image closes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "support/TestMachine.h"
#include "win32/image.h"
#include "win32api.h"

LONG WINAPI RegFlushKey(HKEY hKey);

namespace {

constexpr char kConfig[] = "C:\\WINDOWS\\system32\\config";

class HiveFlush : public ::testing::Test {
protected:
    void SetUp() override {
        machine_.AddRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
"Edition"="old"

[HKEY_LOCAL_MACHINE\SYSTEM\Vendor]
"Edition"="old"
)");
        machine_.Open();
    }

    std::string HiveFile(const char* name) const {
        return test::ReadFileText(machine_.HostPath(std::string(kConfig) + "\\" + name));
    }

    // Changes Vendor\Edition in both hives and flushes the one below HKEY_LOCAL_MACHINE\`flushed`.
    LONG ChangeBothAndFlush(const char* flushed) {
        for (const char* hive : {"SOFTWARE\\Vendor", "SYSTEM\\Vendor"}) {
            HKEY key = nullptr;
            EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, hive, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
            EXPECT_EQ(RegSetValueExA(key, "Edition", 0, REG_SZ, reinterpret_cast<const BYTE*>("new"), 4), ERROR_SUCCESS);
            RegCloseKey(key);
        }
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, flushed, 0, KEY_READ, &key), ERROR_SUCCESS);
        const LONG result = RegFlushKey(key);
        RegCloseKey(key);
        return result;
    }

    test::TestMachine machine_;
};

TEST_F(HiveFlush, WritesTheHiveThatHoldsTheKeyAndNoOther) {
    const std::string software = HiveFile("SOFTWARE");
    const std::string system = HiveFile("SYSTEM");
    EXPECT_EQ(ChangeBothAndFlush("SOFTWARE"), ERROR_SUCCESS);
    EXPECT_NE(HiveFile("SOFTWARE"), software);
    EXPECT_EQ(HiveFile("SYSTEM"), system);
}

// Not even root may create or replace a file in an immutable folder, as on a volume that turned
// read-only during the run.
TEST_F(HiveFlush, AHiveThatCannotBeWrittenIsAnErrorAndStaysToBeNamed) {
    const int folder = ::open(machine_.HostPath(kConfig).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    int flags = 0;
    ASSERT_EQ(::ioctl(folder, FS_IOC_GETFLAGS, &flags), 0);
    int frozen = flags | FS_IMMUTABLE_FL;
    if (::ioctl(folder, FS_IOC_SETFLAGS, &frozen) != 0) {
        ::close(folder);
        GTEST_SKIP() << "the file system of the test folder keeps no immutable flag";
    }
    const std::string software = HiveFile("SOFTWARE");
    const LONG flushed = ChangeBothAndFlush("SOFTWARE");
    const std::string softwareAfter = HiveFile("SOFTWARE");
    const std::string failure = win32::CloseMachineImage();
    ::ioctl(folder, FS_IOC_SETFLAGS, &flags);
    ::close(folder);

    EXPECT_EQ(flushed, ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(softwareAfter, software);
    EXPECT_NE(failure.find("the hive of HKEY_LOCAL_MACHINE\\SOFTWARE could not be written back"), std::string::npos)
        << failure;
}

}  // namespace
