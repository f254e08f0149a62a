#include <gtest/gtest.h>

#include "hive/TextEncoding.h"

using namespace win32::hive;

TEST(TextEncoding, Cp1252HighBytesMapToTheirUnicodeCharacters) {
    struct Case {
        unsigned char byte;
        char16_t unicode;
    };
    const Case cases[] = {
        {0x41, u'A'}, {0x80, 0x20AC}, {0x8A, 0x0160}, {0x92, 0x2019}, {0x9F, 0x0178},
        {0x81, 0x0081}, {0xA0, 0x00A0}, {0xC9, 0x00C9}, {0xFF, 0x00FF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1252ToUnicode(c.byte), c.unicode) << "byte " << int(c.byte);
        EXPECT_EQ(Utf16ToCp1252(std::u16string(1, c.unicode)), std::string(1, static_cast<char>(c.byte)))
            << "byte " << int(c.byte);
    }
}

TEST(TextEncoding, CharactersOutsideCp1252BecomeQuestionMarksUnitByUnit) {
    // U+0100 has no byte; the surrogate pair of U+1F600 converts unit by unit.
    EXPECT_EQ(Utf16ToCp1252(u"a\u0100b"), "a?b");
    EXPECT_EQ(Utf16ToCp1252(u"\U0001F600"), "??");
    EXPECT_EQ(Utf8ToCp1252("x\xF0\x9F\x98\x80y"), "x??y");
    // C1 controls that Windows-1252 assigns to other characters have no byte of their own.
    EXPECT_EQ(Utf16ToCp1252(std::u16string(1, char16_t{0x0080})), "?");
}

TEST(TextEncoding, Utf8AndUtf16RoundTripAcrossThePlanes) {
    const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € U+1F600
    const std::u16string utf16 = Utf8ToUtf16(utf8);
    EXPECT_EQ(utf16, std::u16string(u"A\u00E9\u20AC\U0001F600"));
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
}

TEST(TextEncoding, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(Utf8ToUtf16("a\xC3"), std::u16string(u"a\uFFFD"));          // truncated sequence
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), std::u16string(u"\uFFFD"));        // overlong form of '/'
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80!"), std::u16string(u"\uFFFD!"));  // encoded surrogate
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
}

TEST(TextEncoding, LittleEndianBytesDropAnOddTrailingByte) {
    const std::vector<std::uint8_t> bytes = Utf16ToLittleEndian(u"\u20ACa");
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xAC, 0x20, 0x61, 0x00}));
    std::vector<std::uint8_t> odd = bytes;
    odd.push_back(0x41);
    EXPECT_EQ(LittleEndianToUtf16(odd), std::u16string(u"\u20ACa"));
}
