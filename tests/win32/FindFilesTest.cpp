// Enumerating folders of a machine image as FindFirstFile and FindNextFile do on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestMachine.h"
#include "win32api.h"

namespace {

struct Listed {
    std::string name;
    std::string shortName;
    DWORD attributes;
};

std::vector<Listed> ListA(const char* pattern, DWORD* error = nullptr) {
    std::vector<Listed> listed;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) {
        if (error != nullptr) *error = GetLastError();
        return listed;
    }
    do listed.push_back({data.cFileName, data.cAlternateFileName, data.dwFileAttributes});
    while (FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return listed;
}

std::vector<std::string> Names(const std::vector<Listed>& listed) {
    std::vector<std::string> names;
    for (const Listed& entry : listed) names.push_back(entry.name);
    return names;
}

class FindFiles : public testing::Test {
protected:
    void SetUp() override {
        machine_.AddFiles(
            "file C:\\Data\\b.txt text=\"b\"\n"
            "file C:\\Data\\A.TXT text=\"a\" attributes=RH\n"
            "dir  C:\\Data\\c\n"
            "file \"C:\\Data\\Long File Name.txt\" size=3\n"
            "file \"C:\\Data\\Long File Other.txt\" size=3\n"
            "file C:\\Data\\readme.txt size=1\n"
            "file C:\\top.sys size=2 attributes=HS\n");
        machine_.Open();
    }
    test::TestMachine machine_;
};

TEST_F(FindFiles, ListsDotsFirstThenNamesInCapitalisedOrderWithAttributes) {
    auto listed = ListA("C:\\DATA\\*.*");
    EXPECT_EQ(Names(listed), (std::vector<std::string>{".", "..", "A.TXT", "b.txt", "c", "Long File Name.txt",
                                                       "Long File Other.txt", "readme.txt"}));
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_EQ(listed[0].attributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(listed[2].attributes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(listed[4].attributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FindFiles, TheRootOfADriveHasNoDotEntries) {
    auto listed = ListA("C:\\*.*");
    EXPECT_EQ(Names(listed), (std::vector<std::string>{"Data", "top.sys", "WINDOWS"}));
    EXPECT_EQ(listed[1].attributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

TEST_F(FindFiles, GivesShortNamesOnlyToNamesThatAreNotValid83Names) {
    auto listed = ListA("C:\\Data\\*");
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_EQ(listed[5].shortName, "LONGFI~1.TXT");
    EXPECT_EQ(listed[6].shortName, "LONGFI~2.TXT");
    EXPECT_EQ(listed[7].shortName, "");  // readme.txt is valid 8.3 on NTFS
    EXPECT_EQ(Names(ListA("C:\\Data\\LONGFI~2.TXT")), std::vector<std::string>{"Long File Other.txt"});
}

TEST_F(FindFiles, MatchesPatternsAndExactNamesWithoutRegardToCase) {
    EXPECT_EQ(Names(ListA("c:\\data\\B.TXT")), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(Names(ListA("C:\\Data\\?.txt")), (std::vector<std::string>{"A.TXT", "b.txt"}));
    EXPECT_EQ(Names(ListA("C:\\Data\\c.*")), std::vector<std::string>{"c"});
}

TEST_F(FindFiles, ReportsWhatIsMissingAsWindowsDoes) {
    struct Case {
        const char* pattern;
        DWORD error;
    } cases[] = {{"C:\\Nowhere\\*.*", ERROR_PATH_NOT_FOUND},
                 {"C:\\Data\\*.exe", ERROR_FILE_NOT_FOUND},
                 {"C:\\Data\\none.txt", ERROR_FILE_NOT_FOUND},
                 {"C:\\Data\\b.txt\\*.*", ERROR_PATH_NOT_FOUND},
                 {"Q:\\*.*", ERROR_PATH_NOT_FOUND}};
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_TRUE(ListA(c.pattern, &error).empty()) << c.pattern;
        EXPECT_EQ(error, c.error) << c.pattern;
    }
}

TEST_F(FindFiles, WidePathsTakeTheLongPathPrefixAndAnsiPathsStayBelowMaxPath) {
    std::u16string name(250, u'n');
    std::filesystem::create_directories(machine_.HostPath("C:\\Data") / std::string(250, 'n'));
    std::u16string longPath = u"\\\\?\\C:\\Data\\" + name + u"\\" + std::u16string(30, u'x');
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(longPath.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    std::u16string pattern = u"\\\\?\\C:\\Data\\" + name + u"\\*";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(reinterpret_cast<LPCWSTR>(pattern.c_str()), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindNextFileW(find, &data);
    FindNextFileW(find, &data);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data.cFileName)), std::u16string(30, u'x'));
    FindClose(find);

    std::u16string unprefixed = pattern.substr(4);
    EXPECT_EQ(FindFirstFileW(reinterpret_cast<LPCWSTR>(unprefixed.c_str()), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    std::string ansi(unprefixed.begin(), unprefixed.end());
    WIN32_FIND_DATAA ansiData;
    EXPECT_EQ(FindFirstFileA(("\\\\?\\" + ansi).c_str(), &ansiData), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(FindFiles, ASymbolicLinkOutOfTheImageIsListedAsAReparsePointAndNeverFollowed) {
    test::TempFolder outside;
    std::filesystem::create_directories(outside.Path() / "secret");
    { std::ofstream(outside.Path() / "secret" / "victim.txt") << "keep"; }
    std::filesystem::create_directory_symlink(outside.Path() / "secret", machine_.HostPath("C:\\Data") / "link");
    std::filesystem::create_symlink(outside.Path() / "secret" / "victim.txt", machine_.HostPath("C:\\Data") / "flink");

    auto listed = ListA("C:\\Data\\*.*");
    for (const Listed& entry : listed) {
        if (entry.name != "link" && entry.name != "flink") continue;
        EXPECT_EQ(entry.attributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << entry.name;
        EXPECT_NE(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << entry.name;
    }
    DWORD error = 0;
    EXPECT_TRUE(ListA("C:\\Data\\link\\*.*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CreateFileA("C:\\Data\\flink", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA("C:\\Data\\link\\victim.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileA("C:\\Data\\link\\victim.txt"));
    EXPECT_TRUE(DeleteFileA("C:\\Data\\flink"));
    EXPECT_TRUE(std::filesystem::exists(outside.Path() / "secret" / "victim.txt"));
    EXPECT_FALSE(std::filesystem::is_symlink(machine_.HostPath("C:\\Data") / "flink"));
}

// Names that differ only in case both exist on the host: each is listed under a name of its own,
// a name spelt exactly finds that one entry, and the marked name opens the right file.
TEST(FindFilesOfCaseTwins, ListsEachUnderItsOwnNameAndFindsTheOneSpeltExactly) {
    test::TestMachine machine;
    machine.Build();
    std::ofstream(machine.Image() / "C" / "note.txt") << "lower";
    std::ofstream(machine.Image() / "C" / "NOTE.TXT") << "upper";
    machine.Open();

    EXPECT_EQ(Names(ListA("C:\\NOTE.TXT")), std::vector<std::string>{"NOTE.TXT"});
    // The other one's ANSI name cannot show its marks, but it is listed alone too.
    EXPECT_EQ(Names(ListA("C:\\note.txt")), std::vector<std::string>{"????.???"});
    std::vector<std::u16string> wide;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(WSTR("C:\\*.txt"), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do wide.emplace_back(reinterpret_cast<const char16_t*>(data.cFileName));
    while (FindNextFileW(find, &data));
    FindClose(find);
    // "NOTE.TXT" comes first in byte order and keeps its name; the other shows its letters marked.
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0], u"NOTE.TXT");
    EXPECT_EQ(wide[1], u"\uF76E\uF76F\uF774\uF765.\uF774\uF778\uF774");

    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>((u"C:\\" + wide[1]).c_str()), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char text[8] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, text, sizeof text, &read, nullptr));
    CloseHandle(file);
    EXPECT_EQ(std::string(text, read), "lower");
}

// A walk opens the files of a folder one after the other; each open must still find the folder
// as it is now, after it was removed and made anew on the host, or renamed through the layer.
TEST_F(FindFiles, OpensInTheFolderOfTheOpenBeforeFindTheFolderAsItIsNow) {
    auto readText = [](const char* path) {
        HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE) return std::string("(error ") + std::to_string(GetLastError()) + ")";
        char text[16] = {};
        DWORD read = 0;
        EXPECT_TRUE(ReadFile(file, text, sizeof text, &read, nullptr));
        CloseHandle(file);
        return std::string(text, read);
    };
    const std::filesystem::path data = machine_.HostPath("C:\\Data");
    EXPECT_EQ(readText("C:\\Data\\A.TXT"), "a");
    std::filesystem::remove_all(data);
    std::filesystem::create_directory(data);
    std::ofstream(data / "b.txt") << "made anew";
    EXPECT_EQ(readText("C:\\Data\\b.txt"), "made anew");
    EXPECT_EQ(readText("C:\\Data\\A.TXT"), "(error 2)");

    ASSERT_TRUE(MoveFileA("C:\\Data", "C:\\Old"));
    std::filesystem::create_directory(data);
    std::ofstream(data / "b.txt") << "third";
    EXPECT_EQ(readText("C:\\Data\\b.txt"), "third");
    EXPECT_EQ(readText("C:\\Old\\b.txt"), "made anew");
    EXPECT_EQ(readText("C:\\Data\\..\\Old\\b.txt"), "made anew");
}

}  // namespace
