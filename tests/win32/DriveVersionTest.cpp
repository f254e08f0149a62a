// The Windows version of a mounted drive: the SOFTWARE hive's word where the drive's own
// file-protection libraries bear it out, and otherwise said aloud, never quietly believed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "machine/DriveVersion.h"

namespace {

using win32::ProtectionLibraries;

struct Case {
    const char* name;
    std::optional<std::string> currentVersion;
    ProtectionLibraries libraries;
    unsigned major, minor;
    const char* note;  // a part of the note; nullptr: none
};

TEST(DriveVersion, IsTheHivesWhereTheDriveBearsItOut) {
    const ProtectionLibraries xp{true, true}, w2000{false, true}, none{false, false};
    const Case cases[] = {
        {"Xp", "5.1", xp, 5, 1, nullptr},
        {"Seven", "6.1", xp, 6, 1, nullptr},
        {"TwoThousand", "5.0", w2000, 5, 0, nullptr},
        {"Nt4", "4.0", none, 4, 0, nullptr},
        {"Nt4OnAnXpDrive", "4.0", xp, 5, 1,
         "the drive's SOFTWARE hive gives Windows 4.0 as its CurrentVersion, but its system32 holds sfc_os.dll, "
         "which Windows has from 5.1 (XP) on: the run takes it as Windows 5.1 and examines that library"},
        {"TwoThousandOnAnXpDrive", "5.0", xp, 5, 1, "gives Windows 5.0 as its CurrentVersion, but"},
        {"XpOnATwoThousandDrive", "5.1", w2000, 5, 0, "sfc.dll without sfc_os.dll, as Windows 5.0 (2000) has"},
        {"Garbage", "\x1b[2Jfive", xp, 5, 1, "gives \"?[2Jfive\" as its CurrentVersion, which is no version"},
        {"NoDot", "51", w2000, 5, 0, "gives \"51\" as its CurrentVersion, which is no version"},
        {"Missing", std::nullopt, xp, 5, 1, "has no CurrentVersion, but its system32 holds sfc_os.dll"},
        {"MissingWithNothingToTell", std::nullopt, none, 5, 1,
         "has no CurrentVersion, and its system32 holds no file-protection library to tell: the version 5.1 is "
         "assumed"},
    };
    const win32::WindowsVersion assumed;
    for (const Case& one : cases) {
        const win32::DriveVersion judged = win32::JudgeDriveVersion(one.currentVersion, "2600", "", one.libraries, assumed);
        EXPECT_EQ(judged.version.major, one.major) << one.name;
        EXPECT_EQ(judged.version.minor, one.minor) << one.name;
        EXPECT_TRUE(judged.version.IsNT()) << one.name;
        if (one.note == nullptr) {
            EXPECT_FALSE(judged.note) << one.name << ": " << *judged.note;
        } else {
            ASSERT_TRUE(judged.note) << one.name;
            EXPECT_NE(judged.note->find(one.note), std::string::npos) << one.name << ": " << *judged.note;
        }
    }
}

}  // namespace
