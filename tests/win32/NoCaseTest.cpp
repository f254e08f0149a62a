// Names compared and sorted without regard to case, checked against a comparison of one capitalised
// character at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "machine/NoCase.h"

using win32::EqualNoCase;
using win32::NoCaseLess;
using win32::SortNoCase;
using win32::ToUpperAscii;

namespace {

char PlainUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool PlainLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return PlainUpper(x) < PlainUpper(y); });
}

// NoCaseLess, and between names that differ only in case, byte order.
bool PlainFolderOrder(const std::string& a, const std::string& b) {
    return PlainLess(a, b) || (!PlainLess(b, a) && a < b);
}

TEST(NoCase, SortsByCapitalsThenByBytes) {
    struct SortCase {
        const char* label;
        std::vector<std::string> names;
        std::vector<std::string> sorted;
    };
    const SortCase cases[] = {
        {"case twins by bytes", {"abc", "ABC", "aBc", "Abd", "ab"}, {"ab", "ABC", "aBc", "abc", "Abd"}},
        {"'_' after the letters", {"_x", "b", "A", "[", "a"}, {"A", "a", "b", "[", "_x"}},
        {"differing past eight characters",
         {"abcdefghZ", "ABCDEFGHy", "abcdefgh", "ABCDEFGHY"},
         {"abcdefgh", "ABCDEFGHY", "ABCDEFGHy", "abcdefghZ"}},
        {"a name before its longer ones", {"file.txt2", "FILE.TXT", "file.txt"}, {"FILE.TXT", "file.txt", "file.txt2"}},
        {"empty and one", {}, {}},
    };
    for (const SortCase& c : cases) {
        std::vector<std::string> names = c.names;
        SortNoCase(names);
        EXPECT_EQ(names, c.sorted) << c.label;
    }
}

std::string RandomName(std::mt19937& random) {
    // A shared stem makes many names agree in their first eight characters.
    static const std::string kStem = "Shared-Stem";
    static const char kBytes[] = {'a', 'A', 'z', 'Z', '_', '[', '`', '{', '0', '.', ' ', '\x7F', '\x80', '\xC3', '\xFF'};
    std::uniform_int_distribution<size_t> length(0, 12);
    std::uniform_int_distribution<size_t> byte(0, std::size(kBytes) - 1);
    std::string name = random() % 2 ? kStem.substr(0, random() % (kStem.size() + 1)) : "";
    for (size_t count = length(random); count > 0; --count) name += kBytes[byte(random)];
    return name;
}

TEST(NoCase, AgreesWithOneCharacterAtATimeOnRandomNames) {
    std::mt19937 random(1250);
    std::uniform_int_distribution<size_t> folderSize(0, 60);
    for (int folder = 0; folder < 3000; ++folder) {
        std::vector<std::string> names(folderSize(random));
        for (std::string& name : names) name = RandomName(random);
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            const std::string& a = names[i];
            const std::string& b = names[i + 1];
            ASSERT_EQ(NoCaseLess()(a, b), PlainLess(a, b)) << a << " / " << b;
            ASSERT_EQ(EqualNoCase(a, b), !PlainLess(a, b) && !PlainLess(b, a)) << a << " / " << b;
            std::string upper = a;
            std::transform(upper.begin(), upper.end(), upper.begin(), PlainUpper);
            ASSERT_EQ(ToUpperAscii(a), upper);
        }
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end(), PlainFolderOrder);
        SortNoCase(names);
        ASSERT_EQ(names, expected) << "folder " << folder;
    }
}

}  // namespace
