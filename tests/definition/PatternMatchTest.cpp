#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition/PatternMatch.h"
#include "definition/PatternSubstitution.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores plain bytes the way the definition does; `?` marks a wildcard position.
Bytes Stored(const std::string& plain) {
    Bytes stored;
    for (char c : plain) stored.push_back(c == '?' ? kPatternWildcard : ScrambleByte(static_cast<std::uint8_t>(c)));
    return stored;
}

Bytes Plain(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(PatternSubstitution, IsOneToOne) {
    std::vector<bool> seen(256);
    for (int plain = 0; plain < 256; ++plain) {
        std::uint8_t stored = ScrambleByte(static_cast<std::uint8_t>(plain));
        EXPECT_FALSE(seen[stored]) << "two bytes are stored as " << int(stored);
        seen[stored] = true;
        EXPECT_EQ(UnscrambleByte(stored), plain);
    }
}

struct FindCase {
    const char* name;
    std::string buffer;
    std::string pattern;
    long expected;  // offset of the match, or -1
};

void PrintTo(const FindCase& c, std::ostream* out) { *out << c.name; }

class PatternFindTest : public testing::TestWithParam<FindCase> {};

TEST_P(PatternFindTest, FindsTheFirstMatch) {
    const FindCase& c = GetParam();
    Bytes buffer = Plain(c.buffer);
    Bytes pattern = Stored(c.pattern);
    const std::uint8_t* found = PatternFind(buffer.data(), pattern.data(), static_cast<std::uint32_t>(buffer.size()),
                                            static_cast<std::uint32_t>(pattern.size()));
    long offset = found ? static_cast<long>(found - buffer.data()) : -1;
    EXPECT_EQ(offset, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternFindTest,
    testing::Values(FindCase{"EmptyBuffer", "", "A", -1},
                    FindCase{"PatternAtStart", "ABCD", "AB", 0},
                    FindCase{"PatternAtEnd", "xxAB", "AB", 2},
                    FindCase{"EarliestMatchWins", "ABxAB", "AB", 0},
                    FindCase{"OverlappingCandidatesAreAllTried", "AAAB", "AAB", 1},
                    FindCase{"WildcardsAfterTheFirstByte", "zzQrsT", "Q??T", 2},
                    FindCase{"AllWildcardsAfterTheFirstMatchWhereThereIsRoom", "xQQ", "Q??", -1},
                    FindCase{"AllWildcardsNeedRoomForTheWholePattern", "xQabQcd", "Q??", 1},
                    FindCase{"MatchRunningPastTheEndIsRejected", "xxAB", "ABC", -1},
                    FindCase{"PatternOfLengthOne", "xyz", "y", 1},
                    FindCase{"NoMatch", "abcdef", "ax", -1}),
    [](const testing::TestParamInfo<FindCase>& info) { return info.param.name; });

TEST(PatternFind, PatternOfLengthZeroNeverMatches) {
    Bytes buffer = Plain("abc");
    Bytes pattern = Stored("a");
    EXPECT_EQ(PatternFind(buffer.data(), pattern.data(), 3, 0), nullptr);
}

TEST(PatternFind, FirstStoredByteIsALiteralEvenWhenItIsTheWildcardValue) {
    // The stored first byte 0xCD is searched for as the plain byte that S maps to 0xCD.
    std::uint8_t literal = UnscrambleByte(kPatternWildcard);
    Bytes buffer = {'a', 'b', literal, 'c'};
    Bytes pattern = {kPatternWildcard, ScrambleByte('c')};
    EXPECT_EQ(PatternFind(buffer.data(), pattern.data(), 4, 2), buffer.data() + 2);
}

TEST(PatternCompare, HonoursWildcardsEverywhereAndCountsUpToN) {
    Bytes range = Plain("abcd");
    EXPECT_TRUE(PatternCompare(range.data(), Stored("?bcd").data(), 4));
    EXPECT_TRUE(PatternCompare(range.data(), Stored("a??d").data(), 4));
    EXPECT_FALSE(PatternCompare(range.data(), Stored("abce").data(), 4));
    EXPECT_TRUE(PatternCompare(range.data(), Stored("abce").data(), 3));
    EXPECT_TRUE(PatternCompare(range.data(), Stored("zzzz").data(), 0));
    EXPECT_TRUE(PatternCompare(range.data(), Stored("zzzz").data(), -5));
}

TEST(MatchPatternInWindow, AppliesTheWindowRule) {
    Bytes window = Plain("xabc");
    // Equal lengths compare in place, so a leading wildcard is honoured.
    EXPECT_TRUE(MatchPatternInWindow(window.data(), 4, Stored("?abc").data(), 4));
    // A window one byte longer searches, and the first byte is then a literal.
    Bytes longer = Plain("xabcy");
    EXPECT_FALSE(MatchPatternInWindow(longer.data(), 5, Stored("?abc").data(), 4));
    EXPECT_TRUE(MatchPatternInWindow(longer.data(), 5, Stored("abc").data(), 3));
    // A pattern longer than the window never matches.
    EXPECT_FALSE(MatchPatternInWindow(window.data(), 3, Stored("xab?").data(), 4));
}

}  // namespace
