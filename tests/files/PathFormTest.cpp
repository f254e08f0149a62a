// The forms of a path in the file scan: checked before use and shortened for the log.
#include <gtest/gtest.h>

#include <string>

#include "files/FileScanMachine.h"
#include "files/PathForm.h"

namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class PathFormNt : public testing::Test {
protected:
    void SetUp() override { test::StartFileScan(machine_); }
    test::TestMachine machine_;
};

TEST_F(PathFormNt, TakesPrefixedPathsAndOffersThePrefixToOthers) {
    struct Case {
        std::u16string path;
        int form;
    } cases[] = {
        {u"\\\\?\\C:\\WINDOWS", 0},
        {u"C:\\WINDOWS", 1},
        {u"\\\\?\\C:\\a\\\\?\\b", -1},
        {u"C:\\a\\\\?\\b", -1},
        {u"\\\\?\\" + std::u16string(32763, u'x'), 0},
        {u"\\\\?\\" + std::u16string(32764, u'x'), -1},
        {std::u16string(32763, u'x'), 1},
        {std::u16string(32764, u'x'), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckPathForm(reinterpret_cast<const WCHAR*>(c.path.c_str())), c.form) << c.path.size();
}

TEST_F(PathFormNt, AnUnreadablePathIsRefused) {
    EXPECT_EQ(CheckPathForm(static_cast<const WCHAR*>(nullptr)), -1);
}

TEST(PathFormWindows98, AllowsTwoHundredSixtyCharacters) {
    test::TestMachine machine;
    test::UseWindows98(machine);
    test::StartFileScan(machine);
    std::string path = "C:\\" + std::string(257, 'a');
    EXPECT_EQ(CheckPathForm(path.c_str()), 0);
    path += 'a';
    EXPECT_EQ(CheckPathForm(path.c_str()), -1);
}

std::string Display(const std::u16string& path, int outputSize = 600, int limit = 260) {
    std::string output(static_cast<size_t>(outputSize), '#');
    int length = MakeDisplayPath(reinterpret_cast<const WCHAR*>(path.c_str()), output.data(), outputSize, limit);
    size_t end = output.find('\0');
    EXPECT_EQ(end == std::string::npos ? -1 : static_cast<int>(end), length);
    return end == std::string::npos ? std::string("(not written)") : output.substr(0, end);
}

TEST(MakeDisplayPath, KeepsTheHeadAndTheLastComponentAroundAnEllipsis) {
    std::string head = "C:\\" + std::string(250, 'd');
    std::string last = "\\" + std::string(46, 'f') + ".exe";  // 51 characters
    std::string shortened = Display(Wide(head + last));
    EXPECT_EQ(shortened.size(), 260u);
    EXPECT_EQ(shortened, head.substr(0, 206) + "..." + last);
    // The head does not end on the backslash that follows it.
    std::string slashAt = "C:\\" + std::string(203, 'd') + "\\" + std::string(100, 'e') + last;
    EXPECT_EQ(Display(Wide(slashAt)), slashAt.substr(0, 205) + "..." + last);
    EXPECT_EQ(Display(Wide("C:\\short\\path.txt")), "C:\\short\\path.txt");
    std::string huge = "C:\\dir\\" + std::string(300, 'n');
    EXPECT_EQ(Display(Wide(huge)), "...\\" + std::string(256, 'n'));
}

TEST(MakeDisplayPath, WritesTheAnsiTextOnlyWhenItFits) {
    EXPECT_EQ(Display(u"C:\\caf\u00E9\\\u20AC.txt"), "C:\\caf\xE9\\\x80.txt");
    std::string output(8, '#');
    EXPECT_EQ(MakeDisplayPath(WSTR("C:\\longer\\path"), output.data(), 8, 260), 14);
    EXPECT_EQ(output, std::string(8, '#'));
}

}  // namespace
