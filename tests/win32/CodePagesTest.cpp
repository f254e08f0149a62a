// Conversions between UTF-16 and the machine's ANSI code page (Windows-1252) or UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "win32api.h"

namespace {

TEST(CodePages, AnsiBytesBecomeTheirUnicodeCharacters) {
    const char ansi[] = "a\x80\xE9\x9F";
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0), 5);
    WCHAR wide[5];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 5), 5);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide), 5), std::u16string(u"a\u20AC\u00E9\u0178\0", 5));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, 3, wide, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, 0, wide, 5), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePages, UnicodeWithoutAnAnsiByteBecomesTheDefaultCharacter) {
    const char16_t text[] = u"x\u20ACy\u0100";
    char ansi[8] = {};
    BOOL usedDefault = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, &usedDefault), 5);
    EXPECT_EQ(std::string(ansi), "x\x80y?");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 3, ansi, sizeof ansi, "#", &usedDefault), 3);
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text + 3, 1, ansi, sizeof ansi, "#", &usedDefault), 1);
    EXPECT_EQ(ansi[0], '#');
}

TEST(CodePages, Utf8RoundTripsAndRefusesADefaultCharacter) {
    const char16_t text[] = u"\u00E9t\u00E9 \U0001F600";
    char utf8[16];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    EXPECT_EQ(std::string(utf8, static_cast<size_t>(length)), std::string("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", 11));
    WCHAR back[16];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, back, 16), 7);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(back)), std::u16string(text));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0x8, "\xC3(", -1, back, 16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

}  // namespace
