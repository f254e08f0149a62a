#include <gtest/gtest.h>

#include "TestHives.h"
#include "regfile/RegFileError.h"
#include "regfile/RegParser.h"

using namespace regfile;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n";

Bytes Sz(std::u16string text) {
    text.push_back(u'\0');
    return testhives::Utf16Bytes(text);
}

// The single value record that `line` gives in a version 5 file.
RegRecord OneValue(const std::string& line) {
    const std::vector<RegRecord> records = ParseRegText(std::string(kHeader) + line + "\n");
    EXPECT_EQ(records.size(), 2u) << line;
    return records.back();
}

}  // namespace

TEST(RegParser, ReadsEveryKindOfValue) {
    struct Case {
        const char* line;
        const char* name;
        std::uint32_t type;
        Bytes data;
    };
    const Case cases[] = {
        {R"("Text"="plain")", "Text", 1, Sz(u"plain")},
        {R"("Path"="say \"hi\" C:\\dir\\")", "Path", 1, Sz(u"say \"hi\" C:\\dir\\")},
        {R"(@="the default")", "", 1, Sz(u"the default")},
        {R"("we=ird"="v")", "we=ird", 1, Sz(u"v")},
        {R"("Quote\"d"="")", "Quote\"d", 1, Sz(u"")},
        {"\"Accents\"=\"\xC3\xA9\xE2\x82\xAC\"", "Accents", 1, Sz(u"\u00E9\u20AC")},
        {R"("Spaced" = "x"   ; comment)", "Spaced", 1, Sz(u"x")},
        {R"("semi;colon"="x;y" ; a comment)", "semi;colon", 1, Sz(u"x;y")},
        {R"("Number"=dword:0000001f)", "Number", 4, {0x1F, 0, 0, 0}},
        {R"("Upper"=DWORD:FFFFfffe)", "Upper", 4, {0xFE, 0xFF, 0xFF, 0xFF}},
        {R"("Short"=dword:7 ; seven)", "Short", 4, {7, 0, 0, 0}},
        {R"("Blob"=hex:de,ad, BE ,ef)", "Blob", 3, {0xDE, 0xAD, 0xBE, 0xEF}},
        {R"("Empty"=hex:)", "Empty", 3, {}},
        {R"("Expand"=hex(2):25,00,41,00,00,00)", "Expand", 2, {0x25, 0, 0x41, 0, 0, 0}},
        {R"("Multi"=hex(7):61,00,00,00,00,00)", "Multi", 7, {0x61, 0, 0, 0, 0, 0}},
        {R"("Quad"=hex(b):01,02,03,04,05,06,07,08)", "Quad", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {R"("Nothing"=hex(0):)", "Nothing", 0, {}},
        {R"("Odd"=hex(100000):0f)", "Odd", 0x100000, {0x0F}},
    };
    for (const Case& c : cases) {
        const RegRecord record = OneValue(c.line);
        EXPECT_EQ(record.action, RegAction::SetValue) << c.line;
        EXPECT_EQ(record.keyPath, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Test") << c.line;
        EXPECT_EQ(record.valueName, c.name) << c.line;
        EXPECT_EQ(record.type, c.type) << c.line;
        EXPECT_EQ(record.data, c.data) << c.line;
    }
}

TEST(RegParser, ReadsSectionsDeletionsAndComments) {
    const std::vector<RegRecord> records = ParseRegText(
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment line\r\n"
        "[HKEY_CURRENT_USER\\Software\\Keep] ; why it is here\r\n"
        "\"Gone\"=-\r\n"
        "   ; an indented comment\r\n"
        "[-HKEY_CURRENT_USER\\Software\\Drop]\r\n"
        "[HKEY_CURRENT_USER\\Software\\Key]With]\r\n");
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].action, RegAction::CreateKey);
    EXPECT_EQ(records[0].keyPath, "HKEY_CURRENT_USER\\Software\\Keep");
    EXPECT_EQ(records[0].line, 4);
    EXPECT_EQ(records[1].action, RegAction::DeleteValue);
    EXPECT_EQ(records[1].valueName, "Gone");
    EXPECT_EQ(records[1].line, 5);
    EXPECT_EQ(records[2].action, RegAction::DeleteKey);
    EXPECT_EQ(records[2].keyPath, "HKEY_CURRENT_USER\\Software\\Drop");
    EXPECT_EQ(records[2].line, 7);
    EXPECT_EQ(records[3].keyPath, "HKEY_CURRENT_USER\\Software\\Key]With");
}

TEST(RegParser, JoinsContinuedLines) {
    const std::vector<RegRecord> records = ParseRegText(std::string(kHeader) +
                                                       "\"Long\"=hex(2):25,00,53,00,\\\r\n"
                                                       "  59,00,  \\ ; a comment after the backslash\n"
                                                       "\t00,00\n"
                                                       "\"After\"=dword:00000002\n");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].data, (Bytes{0x25, 0, 0x53, 0, 0x59, 0, 0, 0}));
    EXPECT_EQ(records[1].line, 4);
    EXPECT_EQ(records[2].valueName, "After");
    EXPECT_EQ(records[2].line, 7);
}

TEST(RegParser, ABackslashInsideAStringDoesNotContinueTheLine) {
    const std::vector<RegRecord> records =
        ParseRegText(std::string(kHeader) + "\"Dir\"=\"C:\\\\\"\n\"Next\"=\"n\"\n");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].data, Sz(u"C:\\"));
    EXPECT_EQ(records[2].valueName, "Next");
}

TEST(RegParser, Regedit4StringDataIsEightBitText) {
    const std::vector<RegRecord> records = ParseRegText(
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Old]\n"
        "\"Expand\"=hex(2):25,53,80,00\n"
        "\"Multi\"=hex(7):61,00,62,00,00\n"
        "\"Binary\"=hex:25,53\n"
        "\"Text\"=\"\xC3\xA9\"\n");
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1].type, 2u);
    EXPECT_EQ(records[1].data, Sz(u"%S\u20AC"));
    EXPECT_EQ(records[2].data, testhives::Utf16Bytes(std::u16string(u"a\0b\0\0", 5)));
    EXPECT_EQ(records[3].data, (Bytes{0x25, 0x53}));
    EXPECT_EQ(records[4].data, Sz(u"\u00E9"));
}

TEST(RegParser, ReportsTheLineAndTheFault) {
    struct Case {
        std::string text;
        int line;
        const char* fragment;
    };
    const std::string v5 = "Windows Registry Editor Version 5.00\n; comment\n\n[HKEY_LOCAL_MACHINE\\X]\n";
    const Case cases[] = {
        {"", 1, "empty"},
        {"\n\nREGEDIT5\n", 3, "starts with REGEDIT4"},
        {"REGEDIT4\n\"a\"=\"b\"\n", 2, "before the first [key]"},
        {v5 + "[HKEY_LOCAL_MACHINE\\Y\n", 5, "no closing ]"},
        {v5 + "[HKEY_LOCAL_MACHINE\\\\Y]\n", 5, "empty key name"},
        {v5 + "[]\n", 5, "key name is empty"},
        {v5 + "[HKEY_LOCAL_MACHINE\\Y] junk\n", 5, "after the key name"},
        {v5 + "\"a\"=\"unterminated\n", 5, "no closing quote"},
        {v5 + "\"a\"=\"bad \\q escape\"\n", 5, "unknown escape \\q"},
        {v5 + "\"a\"=dword:123456789\n", 5, "1 to 8 hex digits"},
        {v5 + "\"a\"=dword:\n", 5, "1 to 8 hex digits"},
        {v5 + "\"a\"=dword:12g4\n", 5, "1 to 8 hex digits"},
        {v5 + "\"a\"=hex:01,zz\n", 5, "\"zz\" is not a hex byte"},
        {v5 + "\"a\"=hex:01,,02\n", 5, "empty entry"},
        {v5 + "\"a\"=hex:123\n", 5, "\"123\" is not a hex byte"},
        {v5 + "\"a\"=hex(2:01\n", 5, "hex( must be followed"},
        {v5 + "\"a\"=hex(q):01\n", 5, "hex(q)"},
        {v5 + "\"a\"=str:\"x\"\n", 5, "unknown kind of value"},
        {v5 + "\"a\"\"b\"\n", 5, "expected ="},
        {v5 + "\"a\"=\"b\" trailing\n", 5, "unexpected text after the value"},
        {v5 + "junk\n", 5, "unexpected text \"junk\""},
        {v5 + "[-HKEY_LOCAL_MACHINE\\Y]\n\"a\"=\"b\"\n", 6, "deletes the key (line 5)"},
        {v5 + "\"a\"=hex:01,\\\n", 5, "continues past the end"},
        {v5 + "\"a\"=hex:01,\\\n  02,\\\n  0x,03\n", 7, "\"0x\" is not a hex byte"},
    };
    for (const Case& c : cases) {
        try {
            ParseRegText(c.text);
            ADD_FAILURE() << "parsed: " << c.text;
        } catch (const RegFileError& error) {
            EXPECT_EQ(error.Line(), c.line) << error.what();
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        }
    }
}
