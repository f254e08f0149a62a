// The unpatched-file check on a machine's file, and the advice of the summary that it decides.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/Log.h"
#include "app/Outcome.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "hardening/UnpatchedFile.h"
#include "support/TestMachine.h"
#include "tools/mkmachine/Generators.h"

namespace {

constexpr std::uint32_t kFixedBuild = 0x45A1C3D0;
constexpr char kFile[] = "C:\\WINDOWS\\system32\\netcore.dll";
constexpr char kAdvice[] = "Install the update for your system's network service.";

ThreatDefinition Checking(const char* path) {
    ThreatDefinition definition = TolvaneDefinition();
    definition.UnpatchedFilePath = path;
    definition.UnpatchedFileMinTimeStamp = kFixedBuild;
    definition.AdviceText = kAdvice;
    return definition;
}

Bytes Built(std::uint32_t timeStamp) { return FileProtectionLibrary(false, timeStamp); }

Bytes Resized(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes WithHeaderAt(Bytes bytes, std::uint32_t position) {
    std::memcpy(&bytes[60], &position, 4);
    return bytes;
}

Bytes StartingZm(Bytes bytes) {
    bytes[0] = 'Z';
    bytes[1] = 'M';
    return bytes;
}

// Opens `machine` with `bytes` as the file of kFile (none when `bytes` is empty).
void OpenWithFile(test::TestMachine& machine, const Bytes& bytes) {
    machine.AddFiles("dir C:\\WINDOWS\\system32");
    machine.Open();
    if (bytes.empty()) return;
    std::ofstream(machine.HostPath(kFile), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct FileCase {
    const char* name;
    const char* path;  // as the definition names the file
    Bytes bytes;
    int unpatched;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class UnpatchedFileCheck : public testing::TestWithParam<FileCase> {};

TEST_P(UnpatchedFileCheck, JudgesTheFileByItsBuildTime) {
    const FileCase& c = GetParam();
    const ThreatDefinition definition = Checking(c.path);
    ScopedThreatDefinition scope(definition);
    test::TestMachine machine;
    OpenWithFile(machine, c.bytes);
    EXPECT_EQ(IsFileUnpatched(), c.unpatched);
    // The file was closed: nothing of this process keeps it from being deleted.
    if (!c.bytes.empty()) EXPECT_TRUE(DeleteFileA(kFile));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnpatchedFileCheck,
    testing::Values(FileCase{"OlderBuild", "%System%\\netcore.dll", Built(kFixedBuild - 1), 1},
                    FileCase{"FixedBuild", "%System%\\netcore.dll", Built(kFixedBuild), 0},
                    FileCase{"NewerBuild", "%System%\\netcore.dll", Built(kFixedBuild + 1), 0},
                    FileCase{"WindowsDirectoryMacro", "%WINDIR%\\system32\\netcore.dll", Built(kFixedBuild - 1), 1},
                    FileCase{"FullPath", kFile, Built(kFixedBuild - 1), 1},
                    FileCase{"Of4096Bytes", "%System%\\netcore.dll", Resized(Built(0), 4096), 1},
                    FileCase{"Of4095Bytes", "%System%\\netcore.dll", Resized(Built(0), 4095), 0},
                    FileCase{"HeaderCutOffByTheEnd", "%System%\\netcore.dll", WithHeaderAt(Built(0), 0x1400 - 100), 0},
                    FileCase{"HeaderPastTheEnd", "%System%\\netcore.dll", WithHeaderAt(Built(0), 0x1400 + 8), 0},
                    FileCase{"HeaderPastTwoGigabytes", "%System%\\netcore.dll", WithHeaderAt(Built(0), 0x90000000), 0},
                    FileCase{"StartingWithZM", "%System%\\netcore.dll", StartingZm(Built(kFixedBuild - 1)), 1},
                    FileCase{"Missing", "%System%\\netcore.dll", {}, 0}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST(UnpatchedFileCheck, AFileThatCannotBeOpenedForReadingCountsAsPatched) {
    const ThreatDefinition definition = Checking("%System%\\netcore.dll");
    ScopedThreatDefinition scope(definition);
    test::TestMachine machine;
    machine.Description()["processes"] = {
        {{"pid", 480}, {"image", "C:\\WINDOWS\\system32\\svchost.exe"},
         {"openFiles", {{{"path", kFile}, {"access", "read,write"}, {"share", ""}}}}}};
    OpenWithFile(machine, Built(0));
    EXPECT_EQ(IsFileUnpatched(), 0);
}

// The summary's end in silent mode: the advice box comes only for a file that the check finds old.
struct AdviceCase {
    const char* name;
    ThreatDefinition definition;
    std::uint32_t fileBuild;
    int noVulnCheck;
    bool adviceShown;
    bool skippedLine;
};

void PrintTo(const AdviceCase& c, std::ostream* out) { *out << c.name; }

ThreatDefinition WithoutAdvice() {
    ThreatDefinition definition = Checking("%System%\\netcore.dll");
    definition.AdviceText = nullptr;
    return definition;
}

class AdviceAfterTheCheck : public testing::TestWithParam<AdviceCase> {};

TEST_P(AdviceAfterTheCheck, FollowsTheFilesAge) {
    const AdviceCase& c = GetParam();
    ScopedThreatDefinition scope(c.definition);
    test::TestMachine machine;
    OpenWithFile(machine, Built(c.fileBuild));
    AllocateRunBuffers();
    SilentMode = 1;
    NoVulnCheck = c.noVulnCheck;
    CreateLogFile("C:\\tail.log");
    ShowSummaryTail(nullptr, MB_ICONINFORMATION);
    CloseLogFile();

    std::vector<nlohmann::json> boxes;
    for (const auto& event : machine.Journal())
        if (event["event"] == "MessageBox") boxes.push_back(event);
    if (c.adviceShown) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]["text"], kAdvice);
        EXPECT_EQ(boxes[0]["type"], MB_ICONWARNING);
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    std::string log = test::ReadFileText(machine.HostPath("C:\\tail.log"));
    EXPECT_EQ(log.find("\r\nThe vulnerability assessment has been skipped.\r\n") != std::string::npos, c.skippedLine)
        << log;
}

INSTANTIATE_TEST_SUITE_P(
    Summaries, AdviceAfterTheCheck,
    testing::Values(AdviceCase{"OldFileGetsAdviceEvenWhenSilent", Checking("%System%\\netcore.dll"), kFixedBuild - 1, 0,
                               true, false},
                    AdviceCase{"CurrentFileGetsNone", Checking("%System%\\netcore.dll"), kFixedBuild, 0, false, false},
                    AdviceCase{"SkippedCheckGivesALineAndNoAdvice", Checking("%System%\\netcore.dll"), kFixedBuild - 1,
                               1, false, true},
                    AdviceCase{"WithoutAdviceTextNothingIsChecked", WithoutAdvice(), kFixedBuild - 1, 1, false, false}),
    [](const testing::TestParamInfo<AdviceCase>& info) { return info.param.name; });

}  // namespace
