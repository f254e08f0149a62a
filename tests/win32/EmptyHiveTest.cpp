#include <gtest/gtest.h>

#include <cstdint>

#include "TestHives.h"
#include "hive/EmptyHive.h"
#include "hive/Hive.h"
#include "hive/HiveError.h"

using namespace win32::hive;
using testhives::TemporaryDirectory;

namespace {

std::uint32_t Get32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[offset + i])) << (8 * i);
    return value;
}

}  // namespace

TEST(EmptyHive, HasAValidBaseBlockAndOneBinTiledByItsCells) {
    TemporaryDirectory directory;
    CreateEmptyHive(directory / "SYSTEM");
    const std::string bytes = testhives::ReadFileBytes(directory / "SYSTEM");

    ASSERT_EQ(bytes.size(), 0x2000u);
    EXPECT_EQ(bytes.substr(0, 4), "regf");
    EXPECT_EQ(Get32(bytes, 0x04), Get32(bytes, 0x08)) << "sequence numbers differ: hive looks half-written";
    EXPECT_EQ(Get32(bytes, 0x14), 1u);
    EXPECT_EQ(Get32(bytes, 0x18), 5u);
    EXPECT_EQ(Get32(bytes, 0x28), 0x1000u);
    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset < 0x1FC; offset += 4) sum ^= Get32(bytes, offset);
    EXPECT_EQ(Get32(bytes, 0x1FC), sum);
    EXPECT_NE(sum, 0u);
    EXPECT_NE(sum, 0xFFFFFFFFu);

    EXPECT_EQ(bytes.substr(0x1000, 4), "hbin");
    EXPECT_EQ(Get32(bytes, 0x1008), 0x1000u);
    const std::size_t root = 0x1000 + Get32(bytes, 0x24);
    EXPECT_EQ(bytes.substr(root + 4, 2), "nk");
    std::size_t offset = 0x1020;
    while (offset < 0x2000) {
        const auto size = static_cast<std::int32_t>(Get32(bytes, offset));
        const std::size_t length = static_cast<std::size_t>(size < 0 ? -size : size);
        ASSERT_GT(length, 0u);
        ASSERT_EQ(length % 8, 0u) << "cell at " << offset;
        offset += length;
    }
    EXPECT_EQ(offset, 0x2000u);
}

TEST(EmptyHive, OpensWithARootThatHoldsNothing) {
    TemporaryDirectory directory;
    CreateEmptyHive(directory / "DEFAULT");
    const Hive hive = Hive::Open(directory / "DEFAULT", OpenMode::ReadOnly);
    EXPECT_TRUE(hive.Children(hive.Root()).empty());
    EXPECT_TRUE(hive.Values(hive.Root()).empty());
}

TEST(EmptyHive, TakesKeysAndValuesThatSurviveACommit) {
    // Adding a key makes hivex copy the root's security cell reference, so this fails when the
    // security cell is malformed.
    TemporaryDirectory directory;
    const auto file = directory / "SOFTWARE";
    CreateEmptyHive(file);
    {
        Hive hive = Hive::Open(file, OpenMode::ReadWrite);
        const NodeId run = hive.EnsureKeyPath("Microsoft\\Windows\\CurrentVersion\\Run");
        const std::vector<std::uint8_t> data = testhives::Utf16Bytes(u"C:\\x.exe");
        hive.SetValue(run, "Starter", 1, data);
        hive.CommitAtomically();
    }
    const Hive reopened = Hive::Open(file, OpenMode::ReadOnly);
    const auto run = reopened.FindKeyPath("Microsoft\\Windows\\CurrentVersion\\Run");
    ASSERT_TRUE(run);
    const auto value = reopened.FindValue(*run, "Starter");
    ASSERT_TRUE(value);
    EXPECT_EQ(reopened.ReadValue(*value).bytes, testhives::Utf16Bytes(u"C:\\x.exe"));
}

TEST(EmptyHive, ReplacesAnExistingFile) {
    TemporaryDirectory directory;
    const auto file = directory / "NTUSER.DAT";
    testhives::WriteFileBytes(file, "not a hive");
    CreateEmptyHive(file);
    EXPECT_NO_THROW(Hive::Open(file, OpenMode::ReadOnly));
    EXPECT_EQ(testhives::FileNames(directory.Path()), std::vector<std::string>{"NTUSER.DAT"});
}

TEST(EmptyHive, ReportsAFolderThatDoesNotExist) {
    TemporaryDirectory directory;
    const auto file = directory / "missing" / "SYSTEM";
    try {
        CreateEmptyHive(file);
        FAIL() << "no error";
    } catch (const HiveError& error) {
        EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
        EXPECT_EQ(error.Fault(), HiveFault::System);
    }
}
