#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/JsonWriter.h"

namespace {

std::string QuotedBy(const std::string& text) {
    JsonWriter json;
    json.String(text);
    return json.Text();
}

// Each case: the engine's text (Windows-1252 bytes), and the JSON text the writer must produce.
struct EscapeCase {
    const char* text;
    const char* written;
};

TEST(JsonWriter, EscapesWhatJsonForbidsAndWritesOnlyAscii) {
    const EscapeCase cases[] = {
        {"C:\\WINDOWS\\system32", "\"C:\\\\WINDOWS\\\\system32\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"line\r\nend\ttab", "\"line\\r\\nend\\ttab\""},
        {"\x01\x1F\x7F", "\"\\u0001\\u001F\\u007F\""},
        {"caf\xE9", "\"caf\\u00E9\""},
        {"\x80 euro", "\"\\u20AC euro\""},
        {"\x9F\xFF", "\"\\u0178\\u00FF\""},
        {"", "\"\""},
    };
    for (const EscapeCase& c : cases) {
        std::string written = QuotedBy(c.text);
        EXPECT_EQ(written, c.written) << c.text;
        for (char byte : written) EXPECT_LT(static_cast<unsigned char>(byte), 0x80) << c.text;
    }
}

TEST(JsonWriter, AStringWithANulByteKeepsItAsAnEscape) {
    EXPECT_EQ(QuotedBy(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(JsonWriter, NestedMembersReadBackAsWritten) {
    JsonWriter json;
    json.BeginObject();
    json.Member("name", "OFFICE-PC");
    json.Member("count", 4294967295LL);
    json.MemberBoolean("restart", true);
    json.Key("empty");
    json.BeginArray();
    json.EndArray();
    json.Key("list");
    json.BeginArray();
    json.BeginObject();
    json.Member("path", "C:\\x\x81y");
    json.EndObject();
    json.Number(-3);
    json.Boolean(false);
    json.EndArray();
    json.EndObject();

    ASSERT_EQ(json.Text().back(), '\n');
    nlohmann::json read = nlohmann::json::parse(json.Text());
    EXPECT_EQ(read["name"], "OFFICE-PC");
    EXPECT_EQ(read["count"], 4294967295LL);
    EXPECT_EQ(read["restart"], true);
    EXPECT_TRUE(read["empty"].is_array() && read["empty"].empty());
    ASSERT_EQ(read["list"].size(), 3u);
    EXPECT_EQ(read["list"][1], -3);
    EXPECT_EQ(read["list"][2], false);
    // 0x81 has no character in Windows-1252; the conversion keeps it as the control point U+0081.
    EXPECT_EQ(read["list"][0]["path"], "C:\\x\xC2\x81y");
}

}  // namespace
