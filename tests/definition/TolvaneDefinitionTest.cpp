#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "definition/PatternSubstitution.h"
#include "definition/ThreatDefinition.h"

namespace {

template <class Row>
int CountRows(const Row* rows) {
    int count = 0;
    while (rows[count].Key != nullptr) ++count;
    return count;
}

int CountStrings(const char* const* list) {
    int count = 0;
    while (list[count] != nullptr) ++count;
    return count;
}

TEST(TolvaneDefinition, TablesHoldTheirRows) {
    const ThreatDefinition& threat = TolvaneDefinition();
    EXPECT_STREQ(threat.ThreatDisplayName, "Tolvane");
    EXPECT_STREQ(threat.DefaultLogFileName, "Kestrom.log");
    EXPECT_EQ(CountStrings(threat.ListedThreatFiles), 9);
    EXPECT_EQ(CountRows(threat.RegistryValueDeleteTable), 34);
    EXPECT_EQ(CountRows(threat.RegistryDwordTable), 2);
    EXPECT_EQ(CountRows(threat.RegistryPass2Table), 0);
    EXPECT_EQ(threat.ServiceTable[0].ActionFlags, 0u);
    EXPECT_EQ(threat.ProcessSignatures->SetCount, 8);
    EXPECT_EQ(threat.FileSignatures->SetCount, 10);
}

TEST(TolvaneDefinition, HostsBlockListHoldsPlausibleInventedNames) {
    const ThreatDefinition& threat = TolvaneDefinition();
    ASSERT_EQ(CountStrings(threat.HostsBlockList), 56);
    for (int i = 0; threat.HostsBlockList[i] != nullptr; ++i) {
        std::string name = threat.HostsBlockList[i];
        EXPECT_GE(name.size(), 6u) << name;
        EXPECT_LE(name.size(), 33u) << name;
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        })) << name;
        // Reserved for examples: no real company's domain can be among them.
        EXPECT_TRUE(name.ends_with(".example")) << name;
    }
}

TEST(TolvaneDefinition, EveryFileSignatureFitsItsMinimumSizeAndPadding) {
    const FileSignatureTable& table = *TolvaneDefinition().FileSignatures;
    for (int set = 0; set < table.SetCount; ++set) {
        const FileSignatureEntry& entry = table.Sets[set].Entries[0];
        EXPECT_EQ(table.Sets[set].MinimumSize, entry.Offset + entry.PatternLength) << "set " << set + 1;
        EXPECT_NE(entry.Pattern[0], kPatternWildcard);
        for (unsigned i = entry.PatternLength; i < kFilePatternWidth; ++i) ASSERT_EQ(entry.Pattern[i], 0xFF);
    }
}

// The program must never hold a signature in plain form: search the built program for the
// plain bytes of every pattern's first sixteen positions.
TEST(TolvaneDefinition, BuiltProgramHoldsNoPlainSignature) {
    std::ifstream program(MENDRIX_BINARY, std::ios::binary);
    ASSERT_TRUE(program) << MENDRIX_BINARY;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
    auto plainHead = [](const std::uint8_t* stored) {
        std::vector<std::uint8_t> plain;
        for (int i = 0; i < 16 && stored[i] != kPatternWildcard; ++i) plain.push_back(UnscrambleByte(stored[i]));
        return plain;
    };
    std::vector<std::vector<std::uint8_t>> heads;
    const ThreatDefinition& threat = TolvaneDefinition();
    for (int set = 0; set < threat.FileSignatures->SetCount; ++set)
        heads.push_back(plainHead(threat.FileSignatures->Sets[set].Entries[0].Pattern));
    for (int set = 0; set < threat.ProcessSignatures->SetCount; ++set)
        heads.push_back(plainHead(threat.ProcessSignatures->Sets[set].Entries[0].Pattern));
    for (const auto& head : heads) {
        ASSERT_GE(head.size(), 8u);
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), head.begin(), head.end()), bytes.end());
    }
}

TEST(ThreatDefinition, ScopedReplacementIsSeenAndUndone) {
    ThreatDefinition other = TolvaneDefinition();
    other.ThreatDisplayName = "Other";
    {
        ScopedThreatDefinition scope(other);
        EXPECT_STREQ(Threat().ThreatDisplayName, "Other");
    }
    EXPECT_STREQ(Threat().ThreatDisplayName, "Tolvane");
}

}  // namespace
