// Mapping files of a machine image into memory, and reading a view whose file shrinks under it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/TestMachine.h"
#include "win32api.h"

namespace {

struct View {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    const char* bytes = nullptr;
};

View MapWhole(const char* path) {
    View view;
    view.file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (view.file == INVALID_HANDLE_VALUE) return view;
    view.mapping = CreateFileMappingA(view.file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (view.mapping != nullptr) view.bytes = static_cast<const char*>(MapViewOfFile(view.mapping, FILE_MAP_READ, 0, 0, 0));
    return view;
}

void Release(View& view) {
    if (view.bytes != nullptr) EXPECT_TRUE(UnmapViewOfFile(view.bytes));
    if (view.mapping != nullptr) CloseHandle(view.mapping);
    if (view.file != INVALID_HANDLE_VALUE) CloseHandle(view.file);
}

class FileMapping : public testing::Test {
protected:
    void SetUp() override {
        machine_.AddFiles(
            "file C:\\data.bin text=\"0123456789\"\n"
            "file C:\\empty.bin size=0\n"
            "file C:\\big.bin size=200000\n");
        machine_.Open();
    }
    test::TestMachine machine_;
};

TEST_F(FileMapping, AViewShowsTheFileAndOutlivesItsHandles) {
    View view = MapWhole("C:\\data.bin");
    ASSERT_NE(view.bytes, nullptr);
    EXPECT_EQ(GetFileSize(view.file, nullptr), 10u);
    CloseHandle(view.mapping);
    CloseHandle(view.file);
    view.mapping = nullptr;
    view.file = INVALID_HANDLE_VALUE;
    EXPECT_EQ(std::string(view.bytes, 10), "0123456789");
    Release(view);
    EXPECT_FALSE(UnmapViewOfFile(view.bytes));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

// A handle that reads without sharing writing keeps the size it was opened with, which holds
// because no writer can open the file meanwhile; a handle that shares writing sees it change.
TEST_F(FileMapping, TheSizeOfAReadHandleFollowsTheWritersItAdmits) {
    HANDLE steady = CreateFileA("C:\\data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(steady, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA("C:\\data.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(steady);

    HANDLE reader = CreateFileA("C:\\data.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    HANDLE writer = CreateFileA("C:\\data.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    SetFilePointer(writer, 0, nullptr, FILE_END);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, "abcdef", 6, &written, nullptr));
    EXPECT_EQ(GetFileSize(reader, nullptr), 16u);
    HANDLE mapping = CreateFileMappingA(reader, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const auto* bytes = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, 16), "0123456789abcdef");
    UnmapViewOfFile(bytes);
    for (HANDLE handle : {mapping, writer, reader}) CloseHandle(handle);
}

TEST_F(FileMapping, AnEmptyFileCannotBeMapped) {
    View view = MapWhole("C:\\empty.bin");
    ASSERT_NE(view.file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(view.mapping, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    Release(view);
}

TEST_F(FileMapping, ViewsNeedAlignedOffsetsInsideTheMappingAndTheRightAccess) {
    View view = MapWhole("C:\\big.bin");
    ASSERT_NE(view.bytes, nullptr);
    EXPECT_EQ(MapViewOfFile(view.mapping, FILE_MAP_READ, 0, 4096, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
    EXPECT_EQ(MapViewOfFile(view.mapping, FILE_MAP_READ, 0, 0x40000, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(MapViewOfFile(view.mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    const void* tail = MapViewOfFile(view.mapping, FILE_MAP_READ, 0, 0x10000, 0);
    EXPECT_NE(tail, nullptr);
    UnmapViewOfFile(tail);
    Release(view);
}

struct ReadAll {
    const char* bytes;
    size_t size;
    unsigned long sum = 0;
};

BOOL SumBytes(void* context) {
    auto* read = static_cast<ReadAll*>(context);
    for (size_t i = 0; i < read->size; ++i) read->sum += static_cast<unsigned char>(read->bytes[i]);
    return TRUE;
}

TEST_F(FileMapping, AFileThatShrinksUnderItsViewEndsTheGuardedReadInsteadOfTheProcess) {
    View view = MapWhole("C:\\big.bin");
    ASSERT_NE(view.bytes, nullptr);
    ReadAll whole{view.bytes, 200000};
    EXPECT_TRUE(GuardedViewRead(SumBytes, &whole));
    ASSERT_EQ(::truncate(machine_.HostPath("C:\\big.bin").c_str(), 100), 0);
    ReadAll cut{view.bytes, 200000};
    EXPECT_FALSE(GuardedViewRead(SumBytes, &cut));
    // The guard is spent with its read: the next one works as before.
    ReadAll head{view.bytes, 100};
    EXPECT_TRUE(GuardedViewRead(SumBytes, &head));
    Release(view);
}

// A small view is read at once: a file that shrank before that gives no view at all, which ends
// a signature test the same way as a fault while reading would.
TEST_F(FileMapping, ASmallFileThatShrankBeforeItsViewGivesNoView) {
    View view = MapWhole("C:\\data.bin");
    ASSERT_NE(view.bytes, nullptr);
    ASSERT_EQ(::truncate(machine_.HostPath("C:\\data.bin").c_str(), 4), 0);
    EXPECT_EQ(std::string(view.bytes, 10), "0123456789");
    EXPECT_EQ(MapViewOfFile(view.mapping, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));
    Release(view);
}

// Views of different files, many open at once and released in an order of their own, each show
// their own file to the last, across the batches in which released views are unmapped.
TEST_F(FileMapping, ManyViewsReleasedInAnyOrderEachKeepTheirOwnFile) {
    constexpr int kFiles = 150;
    constexpr DWORD kSize = 100000;  // above the size of views read whole
    std::vector<View> views;
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = "C:\\many" + std::to_string(i) + ".bin";
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const std::string bytes(kSize, static_cast<char>('A' + i % 50));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, bytes.data(), kSize, &written, nullptr));
        CloseHandle(file);
        views.push_back(MapWhole(path.c_str()));
        ASSERT_NE(views.back().bytes, nullptr);
    }
    auto showsItsFile = [&](int i) {
        const View& view = views[static_cast<size_t>(i)];
        return std::string(view.bytes, kSize) == std::string(kSize, static_cast<char>('A' + i % 50));
    };
    std::vector<int> order;
    for (int i = 0; i < kFiles; ++i) order.push_back((i * 37) % kFiles);
    std::vector<bool> released(kFiles, false);
    for (size_t step = 0; step < order.size(); ++step) {
        Release(views[static_cast<size_t>(order[step])]);
        released[static_cast<size_t>(order[step])] = true;
        if (step % 25 != 0) continue;
        for (int i = 0; i < kFiles; ++i)
            if (!released[static_cast<size_t>(i)]) EXPECT_TRUE(showsItsFile(i)) << "file " << i << " at step " << step;
    }
}

// A view made after batches of released views were unmapped still turns the fault of a file
// that shrank under it into a failed read.
TEST_F(FileMapping, AFaultInAViewMadeAfterManyReleasesStillEndsOnlyTheRead) {
    for (int i = 0; i < 200; ++i) {
        View view = MapWhole("C:\\big.bin");
        ASSERT_NE(view.bytes, nullptr);
        Release(view);
    }
    View view = MapWhole("C:\\big.bin");
    ASSERT_NE(view.bytes, nullptr);
    ASSERT_EQ(::truncate(machine_.HostPath("C:\\big.bin").c_str(), 100), 0);
    ReadAll cut{view.bytes, 200000};
    EXPECT_FALSE(GuardedViewRead(SumBytes, &cut));
    Release(view);
}

TEST(VirtualMemory, CommitsZeroedPagesAndReleasesThemByBaseAddressOnly) {
    auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, 0x10000, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0] | block[0xFFFF], 0);
    block[0x8000] = 7;
    EXPECT_FALSE(VirtualFree(block, 0x10000, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(VirtualFree(block + 0x1000, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

TEST(StringProbe, FindsTheTerminatorOrTheFirstUnreadablePage) {
    const long page = ::sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(VirtualFree(pages + page, page, MEM_DECOMMIT), TRUE);
    ASSERT_NE(VirtualAlloc(pages + page, page, MEM_COMMIT, PAGE_NOACCESS), nullptr);
    char* tail = pages + page - 8;
    std::memset(tail, 'x', 8);
    EXPECT_TRUE(IsBadStringPtrA(tail, 100));   // runs into the unreadable page
    EXPECT_FALSE(IsBadStringPtrA(tail, 8));    // stops before it
    tail[7] = '\0';
    EXPECT_FALSE(IsBadStringPtrA(tail, 100));  // ends before it
    // Without a limit (the maximum that reaches past the end of the address space).
    EXPECT_FALSE(IsBadStringPtrA(tail, std::numeric_limits<UINT_PTR>::max()));
    tail[7] = 'x';
    EXPECT_TRUE(IsBadStringPtrA(tail, std::numeric_limits<UINT_PTR>::max()));
    EXPECT_TRUE(IsBadStringPtrW(nullptr, 1));
    EXPECT_FALSE(IsBadStringPtrW(nullptr, 0));
    auto* wide = reinterpret_cast<WCHAR*>(pages + page - 4);
    wide[0] = u'a';
    wide[1] = u'b';
    EXPECT_TRUE(IsBadStringPtrW(wide, 3));
    VirtualFree(pages, 0, MEM_RELEASE);
}

// The probe reads whole pages at a time: a string that ends on the last bytes of a readable page,
// long strings across many readable pages, and a wide character whose second byte lies on the
// unreadable page.
TEST(StringProbe, PagesAreReadUpToTheTerminatorAndNoFurther) {
    const long page = ::sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 4 * page, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(VirtualFree(pages + 3 * page, page, MEM_DECOMMIT), TRUE);
    ASSERT_NE(VirtualAlloc(pages + 3 * page, page, MEM_COMMIT, PAGE_NOACCESS), nullptr);
    char* end = pages + 3 * page;
    std::memset(pages, 'x', 3 * page);
    end[-1] = '\0';
    EXPECT_FALSE(IsBadStringPtrA(pages, std::numeric_limits<UINT_PTR>::max()));
    EXPECT_FALSE(IsBadStringPtrA(pages + 1, 32767));
    end[-1] = 'x';
    EXPECT_FALSE(IsBadStringPtrA(pages + 1, 3 * page - 1));
    EXPECT_TRUE(IsBadStringPtrA(pages + 1, 3 * page));

    auto* wide = reinterpret_cast<WCHAR*>(end - 2 * page);
    std::fill(wide, wide + page, u'w');
    wide[page - 1] = 0;  // the last character of the readable pages
    EXPECT_FALSE(IsBadStringPtrW(wide, 32767));
    wide[page - 1] = u'w';
    // A terminator at any place among the characters read together.
    for (long at = page - 8; at < page; ++at) {
        wide[at] = 0;
        EXPECT_FALSE(IsBadStringPtrW(wide + page - 16, 32767)) << at;
        wide[at] = u'w';
    }
    EXPECT_FALSE(IsBadStringPtrW(wide, static_cast<UINT_PTR>(page)));
    EXPECT_TRUE(IsBadStringPtrW(wide, static_cast<UINT_PTR>(page) + 1));
    // At an odd address the last character starts on the readable page and ends on the other.
    char* odd = end - 5;
    const char16_t ended[] = {u'a', 0};
    std::memcpy(odd, ended, sizeof ended);
    EXPECT_FALSE(IsBadStringPtrW(reinterpret_cast<LPCWSTR>(odd), 10));
    const char16_t running[] = {u'a', u'b'};
    std::memcpy(odd, running, sizeof running);
    EXPECT_FALSE(IsBadStringPtrW(reinterpret_cast<LPCWSTR>(odd), 2));
    EXPECT_TRUE(IsBadStringPtrW(reinterpret_cast<LPCWSTR>(odd), 3));
    VirtualFree(pages, 0, MEM_RELEASE);
}

// Reads of views and string probes share one fault guard, which must not swallow other faults.
TEST(StringProbe, AFaultOutsideAGuardedReadStillEndsTheProcess) {
    EXPECT_EXIT(
        {
            IsBadStringPtrA(nullptr, 1);
            IsBadStringPtrA("text", 10);
            *static_cast<volatile int*>(nullptr) = 1;
        },
        testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
