#include <gtest/gtest.h>

#include "TestHives.h"
#include "regfile/RegFileError.h"
#include "regfile/RegFileReader.h"

using namespace regfile;
using testhives::TemporaryDirectory;

namespace {

std::string Utf16LeWithMark(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (std::uint8_t byte : testhives::Utf16Bytes(text)) bytes.push_back(static_cast<char>(byte));
    return bytes;
}

}  // namespace

TEST(RegFileReader, ReadsTheEncodingsRegeditWrites) {
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        {"UTF-16LE with a mark",
         Utf16LeWithMark(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_USERS\\X]\r\n\"N\"=\"caf\u00E9\"\r\n")},
        {"UTF-8 with a mark", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n[HKEY_USERS\\X]\n\"N\"=\"caf\xC3\xA9\"\n"},
        {"Windows-1252", "REGEDIT4\r\n\r\n[HKEY_USERS\\X]\r\n\"N\"=\"caf\xE9\"\r\n"},
    };
    for (const Case& c : cases) {
        TemporaryDirectory directory;
        testhives::WriteFileBytes(directory / "fixture.reg", c.bytes);
        const std::vector<RegRecord> records = ParseRegFile(directory / "fixture.reg");
        ASSERT_EQ(records.size(), 2u) << c.label;
        EXPECT_EQ(records[1].keyPath, "HKEY_USERS\\X") << c.label;
        EXPECT_EQ(records[1].data, testhives::Utf16Bytes(std::u16string(u"caf\u00E9") + u'\0')) << c.label;
    }
}

TEST(RegFileReader, ErrorsNameTheFileAndTheLine) {
    TemporaryDirectory directory;
    const auto file = directory / "broken.reg";
    testhives::WriteFileBytes(file, "REGEDIT4\n\n[HKEY_USERS\\X]\n\"N\"=dword:xyz\n");
    try {
        ParseRegFile(file);
        FAIL() << "parsed";
    } catch (const RegFileError& error) {
        EXPECT_EQ(error.Line(), 4);
        EXPECT_EQ(std::string(error.what()).rfind(file.string() + ": line 4: ", 0), 0u) << error.what();
    }
    try {
        ParseRegFile(directory / "missing.reg");
        FAIL() << "read a missing file";
    } catch (const RegFileError& error) {
        EXPECT_EQ(error.Line(), 0);
        EXPECT_NE(std::string(error.what()).find((directory / "missing.reg").string()), std::string::npos);
    }
}
