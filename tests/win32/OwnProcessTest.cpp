// The program's own process on the machine: its ids and handle, critical sections, heap blocks,
// the temporary directory, and the native status codes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/TestMachine.h"
#include "win32api.h"

namespace {

TEST(OwnProcess, IdsAvoidTheMachinesProcessesAndThreads) {
    test::TestMachine machine;
    machine.Description()["processes"] = {{{"pid", 3840}, {"image", "C:\\WINDOWS\\explorer.exe"},
                                           {"threads", {{{"tid", 3848}}}}}};
    machine.Open();
    EXPECT_EQ(GetCurrentProcessId(), 3844u);
    EXPECT_EQ(GetCurrentThreadId(), 3852u);
}

TEST(OwnProcess, TheOwnProcessOpensAndTheIdleProcessDoesNot) {
    test::TestMachine machine;
    machine.Open();
    HANDLE own = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    EXPECT_NE(own, nullptr);
    EXPECT_TRUE(CloseHandle(own));
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CriticalSection, TheOwnerEntersAgainAndOthersWaitUntilItLeaves) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_EQ(section.RecursionCount, 2);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterCriticalSection(&section);
        entered = true;
        LeaveCriticalSection(&section);
    });
    LeaveCriticalSection(&section);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    LeaveCriticalSection(&section);
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(section.LockCount, -1);
    DeleteCriticalSection(&section);
}

TEST(HeapBlocks, ZeroFilledBlocksAreFreedOnce) {
    auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalFree(block), block);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HLOCAL local = LocalAlloc(LPTR, 0);
    EXPECT_NE(local, nullptr);
    EXPECT_EQ(LocalFree(local), nullptr);
}

struct TempCase {
    const char* name;
    const char* platform;
    nlohmann::json environment;
    const char* expected;
};

TEST(GetTempPath, FollowsTheSystemsOrderAndEndsWithABackslash) {
    const TempCase cases[] = {
        {"TmpFirst", "NT", {{"TMP", "C:\\Tmp"}, {"TEMP", "C:\\Temp"}}, "C:\\Tmp\\"},
        {"TempKeepsItsBackslash", "NT", {{"TMP", ""}, {"TEMP", "D:\\Scratch\\"}}, "D:\\Scratch\\"},
        {"ProfileWithoutTemp", "NT", {{"TMP", ""}, {"TEMP", ""}, {"USERPROFILE", "C:\\Documents and Settings\\bob"}},
         "C:\\Documents and Settings\\bob\\"},
        {"WindowsDirectoryLast", "NT", {{"TMP", ""}, {"TEMP", ""}}, "C:\\WINDOWS\\"},
        {"NineXCurrentDirectory", "9x", {{"TMP", ""}, {"TEMP", ""}}, "C:\\"}};
    for (const TempCase& c : cases) {
        test::TestMachine machine;
        machine.Description()["windows"] = {{"platform", c.platform}};
        machine.Description()["environment"] = c.environment;
        machine.Open();
        DWORD needed = GetTempPathA(0, nullptr);
        EXPECT_EQ(needed, std::strlen(c.expected) + 1) << c.name;
        char path[MAX_PATH];
        EXPECT_EQ(GetTempPathA(needed - 1, path), needed) << c.name;
        EXPECT_EQ(GetTempPathA(needed, path), needed - 1) << c.name;
        EXPECT_STREQ(path, c.expected) << c.name;
    }
}

TEST(RtlNtStatusToDosError, MapsStatusesToTheirErrors) {
    EXPECT_EQ(RtlNtStatusToDosError(STATUS_SUCCESS), static_cast<ULONG>(ERROR_SUCCESS));
    EXPECT_EQ(RtlNtStatusToDosError(STATUS_INVALID_CID), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RtlNtStatusToDosError(STATUS_ACCESS_DENIED), static_cast<ULONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RtlNtStatusToDosError(STATUS_PARTIAL_COPY), static_cast<ULONG>(ERROR_PARTIAL_COPY));
    EXPECT_EQ(RtlNtStatusToDosError(static_cast<NTSTATUS>(0xC0070020L)), static_cast<ULONG>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(RtlNtStatusToDosError(static_cast<NTSTATUS>(0xC00000FEL)), static_cast<ULONG>(ERROR_MR_MID_NOT_FOUND));
}

}  // namespace
