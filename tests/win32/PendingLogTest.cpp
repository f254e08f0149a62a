// A hive whose transaction log holds changes that are not in it yet is read as it is and never
// written: Windows replays the log when it starts, and a hive written back marked clean would make
// it drop the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestHives.h"
#include "hive/PendingLog.h"
#include "registry/Registry.h"
#include "support/HiveLogFiles.h"
#include "win32/registry.h"

using testhives::ReadFileBytes;
using testhives::WriteFileBytes;
using win32::TheRegistry;

namespace {

constexpr char kSoftware[] = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
"Name"="value"

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Leaf]
)";

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class PendingLog : public testhives::RegistryTest {
protected:
    // The hive SOFTWARE in the test's folder, as a clean shutdown leaves it after its tenth write.
    std::string BuildSoftware() {
        testhives::BuildHive(directory_ / "SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE", kSoftware);
        const std::string hive = test::WithSequences(ReadFileBytes(directory_ / "SOFTWARE"), 10, 10);
        WriteFileBytes(directory_ / "SOFTWARE", hive);
        return hive;
    }
};

struct LogCase {
    const char* name;
    std::string (*make)(const std::string& hive);  // the log's bytes, from the hive's
    bool pending;
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

std::uint32_t Newer(const std::string& hive) { return test::HiveSequence(hive) + 1; }

const LogCase kLogCases[] = {
    {"OldLogNewerWithADirtyPage", [](const std::string& h) { return test::OldLog(h, Newer(h), true); }, true},
    {"OldLogNewerWithoutDirtyPages", [](const std::string& h) { return test::OldLog(h, Newer(h), false); }, false},
    {"OldLogAlreadyInTheHive", [](const std::string& h) { return test::OldLog(h, test::HiveSequence(h), true); }, false},
    {"OldLogWhoseOwnWriteDidNotEnd",
     [](const std::string& h) {
         std::string log = test::OldLog(h, Newer(h), true);
         return log.replace(0, 512, test::LogBaseBlock(h, test::kOldLogFileType, Newer(h) + 1, Newer(h)));
     },
     false},
    {"NewLogWithANewerEntry", [](const std::string& h) { return test::NewLog(h, {Newer(h)}); }, true},
    {"NewLogWithANewerEntryAfterAnAppliedOne",
     [](const std::string& h) { return test::NewLog(h, {test::HiveSequence(h), Newer(h)}, 2); }, true},
    {"NewLogWithAppliedEntriesOnly",
     [](const std::string& h) { return test::NewLog(h, {test::HiveSequence(h) - 1, test::HiveSequence(h)}); }, false},
    {"NewLogWithANewerEntryWithoutPages", [](const std::string& h) { return test::NewLog(h, {Newer(h)}, 0); }, false},
    {"NewLogWhoseEntrySizeRunsPastItsEnd",
     [](const std::string& h) {
         std::string log = test::NewLog(h, {Newer(h)});
         test::Put32(log, 512 + 4, static_cast<std::uint32_t>(log.size()));
         return log;
     },
     false},
    {"LogWithADamagedBaseBlock",
     [](const std::string& h) {
         std::string log = test::NewLog(h, {Newer(h)});
         log[0x30] ^= 1;
         return log;
     },
     false},
    {"ACopyOfTheHiveItself", [](const std::string& h) { return h; }, false},
    {"AnEmptyFile", [](const std::string&) { return std::string(); }, false},
};

class LogContents : public PendingLog, public testing::WithParamInterface<LogCase> {};

TEST_P(LogContents, PendingOnlyWhenNewerChangesAreThere) {
    const std::string hive = BuildSoftware();
    EXPECT_EQ(win32::hive::LogHoldsPendingChanges(Bytes(GetParam().make(hive)), test::HiveSequence(hive)),
              GetParam().pending);
}

INSTANTIATE_TEST_SUITE_P(Logs, LogContents, testing::ValuesIn(kLogCases),
                         [](const testing::TestParamInfo<LogCase>& info) { return info.param.name; });

struct MountCase {
    const char* name;
    // Leaves the hive's file (first written clean) and the files beside it as the case has them.
    void (*prepare)(const std::filesystem::path& folder, const std::string& hive);
    bool held;  // left to its log: read, never written
};

void PrintTo(const MountCase& c, std::ostream* out) { *out << c.name; }

const MountCase kMountCases[] = {
    {"HeaderSaysAWriteWasInProgress",
     [](const std::filesystem::path& folder, const std::string& hive) {
         WriteFileBytes(folder / "SOFTWARE", test::WithSequences(hive, 11, 10));
     },
     true},
    {"OldLogBesideInLowerCase",
     [](const std::filesystem::path& folder, const std::string& hive) {
         WriteFileBytes(folder / "software.LOG", test::OldLog(hive, Newer(hive), true));
     },
     true},
    {"NewLogBeside",
     [](const std::filesystem::path& folder, const std::string& hive) {
         WriteFileBytes(folder / "SOFTWARE.LOG1", test::NewLog(hive, {test::HiveSequence(hive)}));
         WriteFileBytes(folder / "Software.log2", test::NewLog(hive, {Newer(hive)}));
     },
     true},
    {"AppliedLogsBeside",
     [](const std::filesystem::path& folder, const std::string& hive) {
         WriteFileBytes(folder / "SOFTWARE.LOG", test::OldLog(hive, test::HiveSequence(hive), true));
         WriteFileBytes(folder / "SOFTWARE.LOG1", test::NewLog(hive, {test::HiveSequence(hive)}));
     },
     false},
    {"APendingLogOfAnotherHive",
     [](const std::filesystem::path& folder, const std::string& hive) {
         WriteFileBytes(folder / "SYSTEM.LOG1", test::NewLog(hive, {Newer(hive)}));
         WriteFileBytes(folder / "SOFTWARE.SAV.LOG1", test::NewLog(hive, {Newer(hive)}));
     },
     false},
    // The program never follows a link of the image, also not to a log.
    {"APendingLogReachedThroughALink",
     [](const std::filesystem::path& folder, const std::string& hive) {
         std::filesystem::create_directory(folder / "elsewhere");
         WriteFileBytes(folder / "elsewhere" / "log", test::NewLog(hive, {Newer(hive)}));
         std::filesystem::create_symlink("elsewhere/log", folder / "SOFTWARE.LOG1");
     },
     false},
};

class MountedWith : public PendingLog, public testing::WithParamInterface<MountCase> {};

TEST_P(MountedWith, AHiveLeftToItsLogIsReadButNeverWritten) {
    const MountCase& c = GetParam();
    c.prepare(directory_.Path(), BuildSoftware());
    const std::string before = ReadFileBytes(directory_ / "SOFTWARE");
    ASSERT_TRUE(TheRegistry().Mount("HKEY_LOCAL_MACHINE\\SOFTWARE", directory_ / "SOFTWARE").Ok());

    HKEY vendor = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, KEY_ALL_ACCESS, &vendor), ERROR_SUCCESS);
    char text[16] = {};
    DWORD size = sizeof text;
    EXPECT_EQ(RegQueryValueExA(vendor, "Name", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "value");
    // A value that is not there is not there, whether the hive may be written or not.
    EXPECT_EQ(RegDeleteValueA(vendor, "Missing"), ERROR_FILE_NOT_FOUND);

    const LONG refused = c.held ? ERROR_REGISTRY_IO_FAILED : ERROR_SUCCESS;
    EXPECT_EQ(RegDeleteValueA(vendor, "Name"), refused);
    EXPECT_EQ(RegSetValueExA(vendor, "Added", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), refused);
    HKEY created = nullptr;
    EXPECT_EQ(RegCreateKeyExA(vendor, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr), refused);
    if (created != nullptr) RegCloseKey(created);
    EXPECT_EQ(RegDeleteKeyA(vendor, "Leaf"), refused);
    RegCloseKey(vendor);

    EXPECT_TRUE(TheRegistry().CommitChanges().empty());
    const std::vector<std::string> left = TheRegistry().HivesLeftToTheirLogs();
    if (c.held) {
        EXPECT_EQ(ReadFileBytes(directory_ / "SOFTWARE"), before);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].starts_with((directory_ / "SOFTWARE").string() + " (HKEY_LOCAL_MACHINE\\SOFTWARE): "))
            << left[0];
    } else {
        EXPECT_NE(ReadFileBytes(directory_ / "SOFTWARE"), before);
        EXPECT_TRUE(left.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Hives, MountedWith, testing::ValuesIn(kMountCases),
                         [](const testing::TestParamInfo<MountCase>& info) { return info.param.name; });

}  // namespace
