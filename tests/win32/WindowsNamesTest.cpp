// The Windows names of host names that no Windows drive could hold, and the way back.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "machine/NoCase.h"
#include "machine/WindowsNames.h"

using win32::HostNameOf;
using win32::WindowsNameOf;
using win32::WindowsNamesOf;

namespace {

struct NameCase {
    const char* label;
    std::string host;
    bool caseTwin;
    std::string windows;
};

TEST(WindowsNames, MarkWhatWindowsCannotHoldAndComeBackExactly) {
    const NameCase cases[] = {
        {"plain", "Report 2024.doc", false, "Report 2024.doc"},
        {"UTF-8 kept", "caf\xC3\xA9.txt", false, "caf\xC3\xA9.txt"},
        {"stray byte", "bad\xFF.exe", false, "bad\xEF\x9F\xBF.exe"},
        {"cut sequence", "x\xC3", false, "x\xEF\x9F\x83"},
        {"overlong slash", "\xC0\xAF", false, "\xEF\x9F\x80\xEF\x9E\xAF"},
        {"backslash", "a\\b", false, "a\xEF\x9D\x9C" "b"},
        {"reserved", "a:b|c", false, "a\xEF\x9C\xBA" "b\xEF\x9D\xBC" "c"},
        {"mark character itself", "\xEF\x9D\x81", false, "\xEF\x9F\xAF\xEF\x9E\x9D\xEF\x9E\x81"},
        {"twin letters", "Ab1.x", true, "\xEF\x9D\x81\xEF\x9D\xA2" "1.\xEF\x9D\xB8"},
        {"line feed kept", "a\nb", false, "a\nb"},
        {"empty", "", false, ""},
        {"twin without letters", "123.~", true, "123.~"},
        {"every reserved character", "\\:*?\"<>|", false,
         "\xEF\x9D\x9C\xEF\x9C\xBA\xEF\x9C\xAA\xEF\x9C\xBF\xEF\x9C\xA2\xEF\x9C\xBC\xEF\x9C\xBE\xEF\x9D\xBC"},
        {"delete kept", "a\x7F", false, "a\x7F"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(WindowsNameOf(c.host, c.caseTwin), c.windows) << c.label;
        EXPECT_EQ(HostNameOf(c.windows), c.host) << c.label;
    }
}

TEST(WindowsNames, MarksNeverTurnIntoPathSyntax) {
    // U+F72E is '.', U+F72F is '/', U+F700 the zero byte: none of them is a mark WindowsNameOf makes.
    for (const std::string name : {"\xEF\x9C\xAE\xEF\x9C\xAE", "\xEF\x9C\xAF", "a\xEF\x9C\x80"}) {
        EXPECT_EQ(HostNameOf(name), name);
    }
}

TEST(WindowsNames, NamesEqualWithoutCaseGetNamesOfTheirOwn) {
    const std::vector<std::string> host = {"abc", "aBc", "ABC", "other"};
    const std::vector<std::string> windows = WindowsNamesOf(host);
    // "ABC" comes first in byte order and keeps its name.
    EXPECT_EQ(windows[2], "ABC");
    EXPECT_EQ(windows[3], "other");
    for (std::size_t i = 0; i < host.size(); ++i) {
        EXPECT_EQ(HostNameOf(windows[i]), host[i]);
        for (std::size_t j = 0; j < i; ++j) {
            std::string a = windows[i], b = windows[j];
            for (std::string* text : {&a, &b})
                for (char& ch : *text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_NE(a, b) << host[i] << " and " << host[j];
        }
    }
}

TEST(WindowsNames, RandomFoldersListDistinctNamesThatComeBack) {
    std::mt19937 random(4711);
    static const char kBytes[] = {'a', 'B', 'c', '1', '.', ' ', ':', '\\', '|', '\x7F', '\x80', '\xC3', '\xA9', '\xEF', '\x9D', '\xFF'};
    std::uniform_int_distribution<size_t> byte(0, std::size(kBytes) - 1);
    for (int folder = 0; folder < 2000; ++folder) {
        std::set<std::string> unique;
        for (size_t count = random() % 30; count > 0; --count) {
            std::string name;
            for (size_t length = 1 + random() % 6; length > 0; --length) name += kBytes[byte(random)];
            unique.insert(name);
        }
        std::vector<std::string> host(unique.begin(), unique.end());
        std::sort(host.begin(), host.end(), win32::NoCaseLess());
        const std::vector<std::string> windows = WindowsNamesOf(host);
        std::set<std::string> seen;
        for (std::size_t i = 0; i < host.size(); ++i) {
            ASSERT_EQ(HostNameOf(windows[i]), host[i]);
            ASSERT_TRUE(seen.insert(win32::ToUpperAscii(windows[i])).second) << host[i];
            const bool plain = std::all_of(host[i].begin(), host[i].end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x80 && std::string_view("\\:|").find(c) == std::string_view::npos;
            });
            const bool twin = std::count_if(host.begin(), host.end(),
                                            [&](const std::string& other) { return win32::EqualNoCase(other, host[i]); }) > 1;
            if (plain && !twin) ASSERT_EQ(windows[i], host[i]);
        }
    }
}

}  // namespace
