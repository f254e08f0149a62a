// The thread, module and memory-region lists of one process on both back-ends.
#include <gtest/gtest.h>

#include "processes/FakeSystem.h"
#include "processes/SnapshotCursor.h"

namespace {

using test::FakeProcess;
using test::FakeSystem;

// An explorer with two threads whose modules the loader lists out of address order.
void AddExplorer(FakeSystem& system) {
    system.AddProcess({0, 0, u"", 0, {{0}}});
    system.AddProcess({4, 0, u"System", 8, {}});
    system.AddProcess({700, 4, u"explorer.exe", 8, {{704, 0x7C810000, 0, 10, 8}, {708, 0x7C810000, 0, 7, 8}},
                       {{0x1000000, 0x40000, u"C:\\WINDOWS\\explorer.exe", u"explorer.exe"},
                        {0x7C900000, 0xB0000, u"C:\\WINDOWS\\system32\\ntdll.dll", u"ntdll.dll"},
                        {0x77C10000, 0x58000, u"C:\\WINDOWS\\system32\\msvcrt.dll", u"msvcrt.dll"}}});
    system.AddProcess({900, 4, u"other.exe", 8, {{904}}});
    system.LayOutLoaderData();
}

ProcessCursor* StandOn(ProcessCursor* list, DWORD pid) {
    list->MoveFirst();
    while (list->ProcessId() != pid)
        if (!list->MoveNext()) return nullptr;
    return list;
}

class ChildLists : public testing::TestWithParam<bool> {
protected:
    // true: Toolhelp (Windows Server 2003), false: the native table (XP).
    bool Toolhelp() const { return GetParam(); }
    void SetUp() override {
        AddExplorer(system_);
        if (Toolhelp()) system_.SetVersion(VER_PLATFORM_WIN32_NT, 5, 2);
        processes_ = OpenProcessList(0);
        ASSERT_NE(processes_, nullptr);
    }
    void TearDown() override {
        if (processes_ != nullptr) processes_->Release();
    }
    FakeSystem system_;
    ProcessCursor* processes_ = nullptr;
};

TEST_P(ChildLists, ThreadsOfTheProcessOnly) {
    ASSERT_NE(StandOn(processes_, 700), nullptr);
    ThreadCursor* threads = processes_->GetThreads();
    ASSERT_NE(threads, nullptr);
    EXPECT_EQ(threads->Count(), 2u);
    EXPECT_EQ(threads->ThreadId(), 704u);
    EXPECT_EQ(threads->OwnerProcessId(), 700u);
    EXPECT_EQ(threads->BasePriority(), 8);
    EXPECT_EQ(threads->PriorityDelta(), 2);
    EXPECT_EQ(threads->Reserved(), 0u);
    threads->MoveNext();
    EXPECT_EQ(threads->ThreadId(), 708u);
    EXPECT_EQ(threads->PriorityDelta(), -1);
    EXPECT_TRUE(threads->Terminate());
    system_.RefusedOpens = {704};
    threads->MoveFirst();
    EXPECT_FALSE(threads->Terminate());
    EXPECT_EQ(system_.TerminatedThreads, std::vector<DWORD>{708});
    threads->Release();

    ASSERT_NE(StandOn(processes_, 4), nullptr);
    EXPECT_EQ(processes_->GetThreads(), nullptr) << "a process without threads has no list";
}

TEST_P(ChildLists, ModulesSortedWithTheirNamesAndTheMainModule) {
    if (Toolhelp()) system_.MainModuleId = 1;
    ASSERT_NE(StandOn(processes_, 700), nullptr);
    ModuleCursor* modules = processes_->GetModules();
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(modules->Count(), 3u);
    EXPECT_EQ(modules->OwnerProcessId(), 700u);
    EXPECT_EQ(modules->BaseAddress(), 0x1000000u);
    EXPECT_TRUE(modules->MoveLast());
    EXPECT_STREQ(modules->Name(), "ntdll.dll");

    EXPECT_TRUE(modules->Seek(0x77C10000));
    EXPECT_STREQ(modules->Name(), "msvcrt.dll");
    EXPECT_STREQ(modules->Path(), "C:\\WINDOWS\\system32\\msvcrt.dll");
    EXPECT_EQ(modules->EndAddress(), 0x77C67FFFu);
    EXPECT_FALSE(modules->IsMainModule());
    EXPECT_FALSE(modules->Seek(0x77C68000)) << "one past the last byte";
    EXPECT_STREQ(modules->Name(), "msvcrt.dll") << "a failed seek leaves the cursor";
    EXPECT_TRUE(modules->Seek(0x77C67FFF));
    EXPECT_FALSE(modules->Seek(0x500));

    EXPECT_TRUE(modules->SeekMainModule());
    EXPECT_TRUE(modules->IsMainModule());
    EXPECT_STREQ(modules->Name(), "explorer.exe");
    modules->Release();
    EXPECT_EQ(system_.OpenHandles, 0);

    ASSERT_NE(StandOn(processes_, 900), nullptr);
    EXPECT_EQ(processes_->GetModules(), nullptr) << "no loader data, or no modules";
}

TEST_P(ChildLists, RegionsLeaveOutWhatCannotBeRead) {
    auto region = [](ULONG_PTR base, SIZE_T size, DWORD state, DWORD protect, DWORD type) {
        MEMORY_BASIC_INFORMATION info{};
        info.BaseAddress = reinterpret_cast<PVOID>(base);
        info.RegionSize = size;
        info.State = state;
        info.Protect = protect;
        info.Type = type;
        return info;
    };
    system_.Regions = {
        region(0x0, 0x10000, MEM_FREE, PAGE_NOACCESS, 0),
        region(0x10000, 0x1000, MEM_COMMIT, PAGE_READWRITE, MEM_PRIVATE),
        region(0x11000, 0x1000, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD, MEM_PRIVATE),
        region(0x12000, 0x2000, MEM_RESERVE, PAGE_READWRITE, MEM_PRIVATE),
        region(0x14000, 0x1000, MEM_COMMIT, PAGE_NOACCESS, MEM_PRIVATE),
        region(0x15000, 0x1000, MEM_COMMIT, PAGE_READONLY, MEM_MAPPED),
        region(0x16000, 0x1000, MEM_COMMIT, PAGE_EXECUTE, MEM_IMAGE),
        region(0x17000, 0x1000, MEM_COMMIT, PAGE_EXECUTE_READ, MEM_IMAGE),
        region(0x18000, 0x1000, MEM_COMMIT, PAGE_WRITECOPY, MEM_IMAGE),
        region(0x19000, 0x1000, MEM_COMMIT, PAGE_EXECUTE_WRITECOPY, MEM_IMAGE),
        region(0x1A000, 0x1000, MEM_COMMIT, 0x200, MEM_PRIVATE),  // PAGE_NOCACHE alone
    };
    ASSERT_NE(StandOn(processes_, 700), nullptr);
    RegionCursor* regions = processes_->GetMemoryRegions();
    ASSERT_NE(regions, nullptr);
    std::vector<std::pair<ULONG_PTR, DWORD>> listed;
    do listed.push_back({regions->BaseAddress(), regions->Access()});
    while (regions->MoveNext());
    std::vector<std::pair<ULONG_PTR, DWORD>> expected = {{0x10000, 3}, {0x15000, 1}, {0x16000, 12}, {0x17000, 13},
                                                         {0x18000, 11}, {0x19000, 15}, {0x1A000, 0}};
    EXPECT_EQ(listed, expected);

    EXPECT_TRUE(regions->Seek(0x17FFF));
    EXPECT_EQ(regions->EndAddress(), 0x17FFFu);
    EXPECT_FALSE(regions->Seek(0x11000)) << "the guard page is not listed";
    EXPECT_EQ(regions->Tag(), 0u);
    EXPECT_EQ(regions->SetTag(5), 0u);
    RegionCursor* clone = dynamic_cast<RegionCursor*>(regions->Clone());
    ASSERT_TRUE(clone->Seek(0x17000));
    EXPECT_EQ(clone->SetTag(6), 5u) << "tags live in the shared data";
    clone->Release();
    regions->Release();

    ASSERT_NE(StandOn(processes_, 0), nullptr);
    EXPECT_EQ(processes_->GetMemoryRegions(), nullptr) << "process id 0 has no memory to list";
    EXPECT_EQ(system_.OpenHandles, 0);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ChildLists, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Toolhelp" : "Native"; });

TEST(ToolhelpModules, WithoutAModuleIdTheFirstEnumeratedIsTheMain) {
    FakeSystem system;
    system.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    system.AddProcess({0x8FFE1234, 0, u"", 8, {{0x8FFE5678}},
                       {{0x7FF00000, 0x1000, u"C:\\WINDOWS\\WORM.EXE", u"WORM.EXE"},
                        {0x400000, 0x2000, u"C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL", u"KERNEL32.DLL"}}});
    ProcessCursor* processes = OpenProcessList(0);
    ASSERT_NE(processes, nullptr);
    ModuleCursor* modules = processes->GetModules();
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(modules->BaseAddress(), 0x400000u) << "sorted by base";
    EXPECT_TRUE(modules->SeekMainModule());
    EXPECT_STREQ(modules->Name(), "WORM.EXE");
    modules->Release();
    processes->Release();
}

}  // namespace
