#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "registry/FindBytes.h"

namespace {

std::optional<std::size_t> Find(const std::string& data, const std::string& pattern, bool ignoreCase) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    const auto* wanted = reinterpret_cast<const std::uint8_t*>(pattern.data());
    return ignoreCase ? FindBytesNoCase(bytes, data.size(), wanted, pattern.size())
                      : FindBytes(bytes, data.size(), wanted, pattern.size());
}

}  // namespace

TEST(FindBytes, FindsTheFirstOccurrenceOfRawBytes) {
    const struct {
        std::string data;
        std::string pattern;
        std::optional<std::size_t> exact;
        std::optional<std::size_t> noCase;
    } cases[] = {
        {"abcabc", "abc", 0, 0},
        {"xxabcabc", "bca", 3, 3},
        {"xxABCab", "abc", std::nullopt, 2},
        {"xxAbCab", "aBc", std::nullopt, 2},
        {std::string("a\0b\0c", 5), std::string("b\0c", 3), 2, 2},
        {std::string("\0\0\0x", 4), std::string("\0x", 2), 2, 2},
        {"ab", "abc", std::nullopt, std::nullopt},
        {"abc", "", 0, 0},
        {"", "", 0, 0},
        {"", "a", std::nullopt, std::nullopt},
        // Only ASCII letters fold: '@' and '`' differ by the case bit but are not letters.
        {"x@y", "`", std::nullopt, std::nullopt},
        {"x\xC9y", "\xE9", std::nullopt, std::nullopt},
        {"aab", "ab", 1, 1},
        {"xyzAB", "ab", std::nullopt, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Find(c.data, c.pattern, false), c.exact) << c.data << " / " << c.pattern;
        EXPECT_EQ(Find(c.data, c.pattern, true), c.noCase) << c.data << " / " << c.pattern;
    }
}

TEST(FindBytes, EqualityNeedsTheSameLength) {
    const auto* abc = reinterpret_cast<const std::uint8_t*>("abc");
    const auto* upper = reinterpret_cast<const std::uint8_t*>("ABC");
    EXPECT_TRUE(BytesEqual(abc, 3, abc, 3, false));
    EXPECT_FALSE(BytesEqual(abc, 3, upper, 3, false));
    EXPECT_TRUE(BytesEqual(abc, 3, upper, 3, true));
    EXPECT_FALSE(BytesEqual(abc, 2, abc, 3, true));
    EXPECT_TRUE(BytesEqual(abc, 0, upper, 0, false));
}
