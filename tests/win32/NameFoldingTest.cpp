#include <gtest/gtest.h>

#include "hive/NameFolding.h"

using win32::hive::NamesEqual;

TEST(NameFolding, ComparesAsciiAndLatin1LettersWithoutRegardToCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Software", "SOFTWARE", true},
        {"CurrentControlSet", "currentcontrolset", true},
        {"\xC3\x89lan", "\xC3\xA9LAN", true},          // Élan / éLAN
        {"\xC3\xBF", "\xC5\xB8", true},                // ÿ / Ÿ
        {"\xC3\xB7", "\xC3\x97", false},               // ÷ is no letter: not the capital of ×
        {"Run", "RunOnce", false},
        {"a_b", "a-b", false},
        {"", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(NamesEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}
