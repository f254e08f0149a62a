// Handle values of the layer's kernel objects: what Windows programs may rely on.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support/TestMachine.h"
#include "win32api.h"

namespace {

class HandleTable : public testing::Test {
protected:
    void SetUp() override {
        machine_.AddFiles("file C:\\data.bin text=\"0123456789\"\n");
        machine_.Open();
    }
    static HANDLE OpenData() {
        return CreateFileA("C:\\data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    test::TestMachine machine_;
};

bool IsValidFile(HANDLE handle) { return GetFileSize(handle, nullptr) == 10u; }

TEST_F(HandleTable, OpenHandlesAreDistinctMultiplesOfFour) {
    std::vector<HANDLE> handles;
    std::set<ULONG_PTR> values;
    for (int i = 0; i < 50; ++i) {
        HANDLE handle = OpenData();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        const auto value = reinterpret_cast<ULONG_PTR>(handle);
        EXPECT_NE(value, 0u);
        EXPECT_EQ(value % 4, 0u);
        EXPECT_TRUE(values.insert(value).second) << value;
        handles.push_back(handle);
    }
    for (HANDLE handle : handles) EXPECT_TRUE(CloseHandle(handle));
}

TEST_F(HandleTable, AClosedHandleIsInvalidUntilItsValueIsGivenOutAgain) {
    HANDLE kept = OpenData();
    HANDLE closed = OpenData();
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(closed));
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    char byte = 0;
    DWORD read = 0;
    EXPECT_FALSE(ReadFile(closed, &byte, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(IsValidFile(kept));
    // A new handle never takes the value of one still open.
    HANDLE next = OpenData();
    EXPECT_NE(next, kept);
    EXPECT_TRUE(IsValidFile(next));
    for (HANDLE handle : {kept, next}) EXPECT_TRUE(CloseHandle(handle));
}

TEST_F(HandleTable, ValuesThatNameNoObjectAreRefused) {
    HANDLE open = OpenData();
    const auto value = reinterpret_cast<ULONG_PTR>(open);
    for (ULONG_PTR bad : {ULONG_PTR{0}, value + 1, value + 2, value + 4000, ~ULONG_PTR{0}, ~ULONG_PTR{3}}) {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(bad))) << bad;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << bad;
    }
    EXPECT_TRUE(IsValidFile(open));
    EXPECT_TRUE(CloseHandle(open));
}

}  // namespace
