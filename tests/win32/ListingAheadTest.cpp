// Folders listed ahead of a walk: while a program holds a folder's listing open, the layer lists
// its subfolders on another thread. What the program then gets must be what the folder holds,
// unless nothing the layer or the host did since could show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel32/ListingAhead.h"
#include "support/TestMachine.h"
#include "win32api.h"

namespace {

struct Entry {
    std::string name;
    DWORD attributes;
    DWORD size;
};

std::vector<Entry> List(const std::string& pattern) {
    std::vector<Entry> listed;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return listed;
    do
        if (data.cFileName[0] != '.') listed.push_back({data.cFileName, data.dwFileAttributes, data.nFileSizeLow});
    while (FindNextFileA(find, &data));
    FindClose(find);
    return listed;
}

std::vector<std::string> Names(const std::vector<Entry>& listed) {
    std::vector<std::string> names;
    for (const Entry& entry : listed) names.push_back(entry.name);
    return names;
}

class ListingAhead : public testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"Added", "Removed", "Replaced", "Written", "Hidden", "Appended"})
            machine_.AddFiles(std::string("file C:\\Walk\\") + folder + "\\a.txt size=3\n");
        machine_.AddFiles("file C:\\Walk\\Nested\\Inner\\a.txt size=3\n");
        machine_.Open();
    }

    // Opens the walk's top folder as a walker does and waits until its subfolders are listed ahead.
    void StartWalk() {
        WIN32_FIND_DATAA data;
        walk_ = FindFirstFileA("C:\\Walk\\*", &data);
        ASSERT_NE(walk_, INVALID_HANDLE_VALUE);
        win32::WaitUntilListedAhead();
    }

    void TearDown() override {
        if (walk_ != INVALID_HANDLE_VALUE) FindClose(walk_);
    }

    std::filesystem::path Host(const std::string& windowsPath) const { return machine_.HostPath(windowsPath); }

    // The size the folder's a.txt, of 3 bytes, is listed with after the host has made it longer
    // without touching the folder: 3 when the listing was made before, 0 when it is not listed.
    DWORD ListedSizeAfterGrowing(const std::string& folder) {
        std::ofstream(Host(folder + "\\a.txt"), std::ios::app) << "longer";
        auto listed = List(folder + "\\*");
        return listed.size() == 1 ? listed[0].size : 0;
    }

    test::TestMachine machine_;
    HANDLE walk_ = INVALID_HANDLE_VALUE;
};

TEST_F(ListingAhead, ShowsWhatTheLayerChangedSince) {
    StartWalk();
    HANDLE created = CreateFileA("C:\\Walk\\Added\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);
    ASSERT_TRUE(DeleteFileA("C:\\Walk\\Removed\\a.txt"));
    ASSERT_TRUE(SetFileAttributesA("C:\\Walk\\Hidden\\a.txt", FILE_ATTRIBUTE_HIDDEN));
    HANDLE appended = CreateFileA("C:\\Walk\\Appended\\a.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(appended, INVALID_HANDLE_VALUE);
    SetFilePointer(appended, 0, nullptr, FILE_END);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(appended, "more", 4, &written, nullptr));
    CloseHandle(appended);

    // First the folders whose own times did not change, in listing order, while what was listed
    // ahead is there to be taken: a listing that cannot be taken drops all of it.
    auto grown = List("C:\\Walk\\Appended\\*");
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown[0].size, 7u);
    auto hidden = List("C:\\Walk\\Hidden\\*");
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].attributes, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(List("C:\\Walk\\Removed\\*").empty());
    EXPECT_EQ(Names(List("C:\\Walk\\Added\\*")), (std::vector<std::string>{"a.txt", "new.txt"}));
}

// A walk that changes a file here and there keeps what was listed ahead of it elsewhere.
TEST_F(ListingAhead, KeepsTheListingsOfFoldersTheLayerDidNotChange) {
    StartWalk();
    ASSERT_TRUE(SetFileAttributesA("C:\\Walk\\Hidden\\a.txt", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(DeleteFileA("C:\\Walk\\Removed\\a.txt"));
    EXPECT_EQ(ListedSizeAfterGrowing("C:\\Walk\\Written"), 3u);
}

TEST_F(ListingAhead, ShowsEntriesTheHostAddedRemovedOrReplacedSince) {
    StartWalk();
    std::ofstream(Host("C:\\Walk\\Added\\new.txt")) << "new";
    std::filesystem::remove(Host("C:\\Walk\\Removed\\a.txt"));
    std::filesystem::rename(Host("C:\\Walk\\Replaced"), Host("C:\\Walk\\Old"));
    std::filesystem::create_directory(Host("C:\\Walk\\Replaced"));
    std::ofstream(Host("C:\\Walk\\Replaced\\other.txt")) << "other";

    EXPECT_EQ(Names(List("C:\\Walk\\Added\\*")), (std::vector<std::string>{"a.txt", "new.txt"}));
    EXPECT_TRUE(List("C:\\Walk\\Removed\\*").empty());
    EXPECT_EQ(Names(List("C:\\Walk\\Replaced\\*")), std::vector<std::string>{"other.txt"});
}

// As on NTFS, where a folder's entry for a file is not updated with every write to it; the listing
// made ahead serves once, and the next one reads the folder again.
TEST_F(ListingAhead, KeepsTheSizeAFileHadWhenItWasListedAhead) {
    StartWalk();
    EXPECT_EQ(ListedSizeAfterGrowing("C:\\Walk\\Written"), 3u);
    auto written = List("C:\\Walk\\Written\\*");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].size, 9u);
}

// The walk ahead goes on into the subfolders of the folders it lists itself, in the order in which
// the program will step into them.
TEST_F(ListingAhead, ReachesFoldersBelowThoseTheProgramListed) {
    StartWalk();
    EXPECT_EQ(ListedSizeAfterGrowing("C:\\Walk\\Nested\\Inner"), 3u);
}

}  // namespace
