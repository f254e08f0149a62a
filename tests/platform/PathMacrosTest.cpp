// Path macros expanded on a machine with known directories, environment and registry values.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/PathMacros.h"
#include "support/TestMachine.h"

namespace {

class PathMacros : public testing::Test {
protected:
    static void SetUpTestSuite() {
        machine_ = std::make_unique<test::TestMachine>();
        machine_->Description()["environment"] = {
            {"TMP", "C:\\Temp"}, {"APPDIR", "C:\\Apps"}, {"USERNAME", "alice"}, {"EMPTY", ""}};
        machine_->AddRegistry(
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrel]\n"
            "@=\"default data\"\n"
            "\"Variable\"=\"APPDIR\"\n"
            "\"Folder\"=\"C:\\\\Program Files\\\\Kestrel\"\n"
            "\"Nested\"=\"%SYSTEM%\"\n");
    }
    static void TearDownTestSuite() { machine_.reset(); }
    void SetUp() override { machine_->Open(); }

    static std::unique_ptr<test::TestMachine> machine_;
};

std::unique_ptr<test::TestMachine> PathMacros::machine_;

// The two-call protocol as callers use it; nothing when either call fails or they disagree.
std::optional<std::string> Expand(const char* source) {
    DWORD length = ExpandPathMacros(source, nullptr, 0);
    if (length == 0) return std::nullopt;
    std::string output(length + 1, '#');
    if (ExpandPathMacros(source, output.data(), length) != length) return std::nullopt;
    EXPECT_EQ(output[length], '\0');
    output.resize(length);
    return output;
}

struct MacroCase {
    const char* name;
    const char* source;
    const char* expected;  // null: the expansion fails
};

void PrintTo(const MacroCase& c, std::ostream* out) { *out << c.name; }

class ExpandPathMacrosCases : public PathMacros, public testing::WithParamInterface<MacroCase> {};

TEST_P(ExpandPathMacrosCases, Expands) {
    const MacroCase& c = GetParam();
    std::optional<std::string> result = Expand(c.source);
    if (c.expected == nullptr) {
        EXPECT_EQ(result, std::nullopt) << *result;
        EXPECT_EQ(ExpandPathMacros(c.source, nullptr, 0), 0u);
    } else {
        EXPECT_EQ(result, std::optional<std::string>(c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandPathMacrosCases,
    testing::Values(
        MacroCase{"SystemDirectory", "%System%\\qwe.bat", "C:\\WINDOWS\\system32\\qwe.bat"},
        MacroCase{"WindowsAnyCase", "%WINDOWS%\\a.ini|%windir%\\b.ini", "C:\\WINDOWS\\a.ini|C:\\WINDOWS\\b.ini"},
        MacroCase{"TempdirKeepsItsBackslash", "%tempdir%\\x.tmp", "C:\\Temp\\\\x.tmp"},
        MacroCase{"EnvironmentVariable", "%USERNAME%.log", "alice.log"},
        MacroCase{"UnsetVariableFailsTheWhole", "C:\\%NOSUCHVAR%\\a.exe", nullptr},
        MacroCase{"UnsetVariableBeforeAnotherMacroFails", "%NOSUCHVAR%\\%System%\\a.exe", nullptr},
        MacroCase{"RegistryValue", "<HKLM\\SOFTWARE\\Kestrel\\Folder>\\k.dll", "C:\\Program Files\\Kestrel\\k.dll"},
        MacroCase{"RegistryLongPrefix", "<HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrel\\Folder>",
                  "C:\\Program Files\\Kestrel"},
        MacroCase{"RegistryDefaultValue", "<HKLM\\SOFTWARE\\Kestrel\\>", "default data"},
        MacroCase{"MissingRegistryValue", "<HKLM\\SOFTWARE\\Kestrel\\Missing>\\a.exe", nullptr},
        MacroCase{"MissingRegistryKey", "<HKLM\\SOFTWARE\\Nowhere\\Folder>", nullptr},
        MacroCase{"RootPrefixComparedWithCase", "<hklm\\SOFTWARE\\Kestrel\\Folder>", nullptr},
        MacroCase{"UnknownRootPrefix", "<HKXX\\SOFTWARE\\Kestrel\\Folder>", nullptr},
        MacroCase{"PercentNameIsAnAngleMacro", "%<HKLM\\SOFTWARE\\Kestrel\\Variable>%\\b.dll", "C:\\Apps\\b.dll"},
        MacroCase{"PercentAfterAngle", "<HKLM\\SOFTWARE\\Kestrel\\Folder>\\%USERNAME%.ini",
                  "C:\\Program Files\\Kestrel\\alice.ini"},
        MacroCase{"RegistryDataIsNotExpandedAgain", "<HKLM\\SOFTWARE\\Kestrel\\Nested>", "%SYSTEM%"},
        MacroCase{"EmptyVariableBeforeText", "%EMPTY%C:\\x", "C:\\x"},
        MacroCase{"NoMacro", "C:\\plain\\path.txt", "C:\\plain\\path.txt"},
        MacroCase{"LoneDelimitersAreText", "100% sure > 5", "100% sure > 5"},
        MacroCase{"EmptySource", "", nullptr}),
    [](const testing::TestParamInfo<MacroCase>& info) { return info.param.name; });

TEST_F(PathMacros, SizeCallAndExpansionAgreeOnTheSpecimenPath) {
    EXPECT_EQ(ExpandPathMacros("%System%\\qwe.bat", nullptr, 0), 27u);
    char output[28];
    EXPECT_EQ(ExpandPathMacros("%System%\\qwe.bat", output, 27), 27u);
    EXPECT_STREQ(output, "C:\\WINDOWS\\system32\\qwe.bat");
}

TEST_F(PathMacros, AnOutputTooSmallIsNotWrittenAndTheLengthIsReported) {
    const std::pair<const char*, DWORD> sources[] = {{"%System%\\qwe.bat", 27}, {"C:\\no\\macro\\here.txt", 20}};
    for (const auto& [source, length] : sources) {
        char output[64];
        std::memset(output, '#', sizeof output);
        EXPECT_EQ(ExpandPathMacros(source, output, length - 1), length) << source;
        for (char c : output) ASSERT_EQ(c, '#') << source;
    }
}

TEST_F(PathMacros, TheSourceIsLeftUnchanged) {
    char source[] = "<HKLM\\SOFTWARE\\Kestrel\\Folder>\\%USERNAME%.ini";
    const std::string before = source;
    char output[80];
    ASSERT_NE(ExpandPathMacros(source, output, sizeof output - 1), 0u);
    EXPECT_EQ(before, source);
}

TEST_F(PathMacros, NoSourceExpandsToNothing) { EXPECT_EQ(ExpandPathMacros(nullptr, nullptr, 0), 0u); }

struct PrefixCase {
    const char* name;
    std::string source;
    std::string expected;
};

void PrintTo(const PrefixCase& c, std::ostream* out) { *out << c.name; }

class ExpandSystemDirPrefixCases : public PathMacros, public testing::WithParamInterface<PrefixCase> {};

TEST_P(ExpandSystemDirPrefixCases, Expands) {
    const PrefixCase& c = GetParam();
    char output[kSystemDirPrefixLimit + 1];
    std::memset(output, '#', sizeof output);
    ExpandSystemDirPrefix(c.source.c_str(), output);
    EXPECT_EQ(std::string(output), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandSystemDirPrefixCases,
    testing::Values(
        PrefixCase{"Windows", "%WINDOWS%\\explorer.exe", "C:\\WINDOWS\\explorer.exe"},
        PrefixCase{"Windir", "%windir%\\regedit.exe", "C:\\WINDOWS\\regedit.exe"},
        PrefixCase{"System", "%System%\\drivers\\etc\\hosts", "C:\\WINDOWS\\system32\\drivers\\etc\\hosts"},
        PrefixCase{"NoLeadingMacro", "C:\\tools\\%system%\\x.exe", "C:\\tools\\%system%\\x.exe"},
        PrefixCase{"MacroWithoutBackslash", "%system%x.exe", "%system%x.exe"},
        PrefixCase{"OtherVariableIsLeft", "%TEMP%\\x.exe", "%TEMP%\\x.exe"},
        PrefixCase{"ResultJustFits", "%windir%\\" + std::string(260 - 11, 'a'), "C:\\WINDOWS\\" + std::string(249, 'a')},
        PrefixCase{"ResultTooLong", "%windir%\\" + std::string(250, 'a'), ""},
        PrefixCase{"SourceTooLong", std::string(261, 'b'), ""}),
    [](const testing::TestParamInfo<PrefixCase>& info) { return info.param.name; });

}  // namespace
