#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestHives.h"
#include "hive/Hive.h"
#include "hive/HiveError.h"

using namespace win32::hive;
using testhives::FileSizeCap;
using testhives::TemporaryDirectory;

namespace {

constexpr char kSystem[] = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SYSTEM\Select]
"Current"=dword:00000001
)";

class AtomicCommit : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = testhives::BuildHive(directory_ / "SYSTEM", "HKEY_LOCAL_MACHINE\\SYSTEM", kSystem);
        original_ = testhives::ReadFileBytes(file_);
    }

    static void Grow(Hive& hive) {
        const std::vector<std::uint8_t> blob(64 * 1024, 0xAB);
        hive.SetValue(hive.EnsureKeyPath("Grown"), "Blob", 3, blob);
    }

    TemporaryDirectory directory_;
    std::filesystem::path file_;
    std::string original_;
};

}  // namespace

TEST_F(AtomicCommit, ReplacesTheFileAndLeavesNothingElseBehind) {
    Hive hive = Hive::Open(file_, OpenMode::ReadWrite);
    Grow(hive);
    hive.CommitAtomically();

    EXPECT_EQ(testhives::FileNames(directory_.Path()), std::vector<std::string>{"SYSTEM"});
    const Hive reopened = Hive::Open(file_, OpenMode::ReadOnly);
    EXPECT_TRUE(reopened.FindKeyPath("Grown"));
    EXPECT_TRUE(reopened.FindKeyPath("Select"));
}

TEST_F(AtomicCommit, KeepsThePermissionsOfTheReplacedFile) {
    ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
    Hive hive = Hive::Open(file_, OpenMode::ReadWrite);
    Grow(hive);
    hive.CommitAtomically();
    struct stat status {};
    ASSERT_EQ(stat(file_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(AtomicCommit, AFailedWriteLeavesTheOldFileIntact) {
    Hive hive = Hive::Open(file_, OpenMode::ReadWrite);
    Grow(hive);
    {
        const FileSizeCap cap(original_.size() + 4096);
        try {
            hive.CommitAtomically();
            FAIL() << "the write did not fail";
        } catch (const HiveError& error) {
            EXPECT_NE(std::string(error.what()).find(file_.string()), std::string::npos) << error.what();
            EXPECT_EQ(error.Fault(), HiveFault::System);
        }
    }
    EXPECT_EQ(testhives::ReadFileBytes(file_), original_);
    EXPECT_EQ(testhives::FileNames(directory_.Path()), std::vector<std::string>{"SYSTEM"});
}

TEST_F(AtomicCommit, AFailedRenameLeavesTheOldFileIntactAndNamesTheTarget) {
    // A folder in the target's place makes the final rename fail after the new file was written.
    const auto target = directory_ / "TARGET";
    std::filesystem::create_directory(target);
    std::filesystem::create_directory(target / "inside");
    Hive hive = Hive::Open(file_, OpenMode::ReadWrite);
    Grow(hive);
    try {
        hive.CommitAtomically(target);
        FAIL() << "the rename did not fail";
    } catch (const HiveError& error) {
        EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos) << error.what();
    }
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
    EXPECT_EQ(testhives::ReadFileBytes(file_), original_);
    EXPECT_EQ(testhives::FileNames(directory_.Path()), (std::vector<std::string>{"SYSTEM", "TARGET"}));
}

TEST_F(AtomicCommit, AReadOnlyHiveCannotBeCommitted) {
    Hive hive = Hive::Open(file_, OpenMode::ReadOnly);
    try {
        hive.CommitAtomically();
        FAIL() << "committed";
    } catch (const HiveError& error) {
        EXPECT_EQ(error.Fault(), HiveFault::ReadOnly);
    }
    EXPECT_EQ(testhives::ReadFileBytes(file_), original_);
}
