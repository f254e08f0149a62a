// The process list over both back-ends: choice of back-end, the native table's protocol and
// entries, Toolhelp records, cursor movement and shared data.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "processes/FakeSystem.h"
#include "processes/SnapshotCursor.h"

namespace {

using test::FakeProcess;
using test::FakeSystem;

const std::u16string kWormPath = u"C:\\WINDOWS\\system32\\msupd32.exe";

void AddUsualProcesses(FakeSystem& system) {
    system.AddProcess({0, 0, u"", 0, {{0}}});
    system.AddProcess({4, 0, u"System", 8, {{8}, {12}}});
    system.AddProcess({1204, 4, u"msupd32.exe", 13, {{1208}},
                       {{0x400000, 0x9000, kWormPath, u"msupd32.exe"},
                        {0x7C900000, 0xB0000, u"C:\\WINDOWS\\system32\\ntdll.dll", u"ntdll.dll"}}});
    system.LayOutLoaderData();
}

struct Releaser {
    void operator()(SnapshotCursor* list) const {
        if (list != nullptr) list->Release();
    }
};
using ProcessList = std::unique_ptr<ProcessCursor, Releaser>;

TEST(ProcessList, NativeListStartsWithTheIdleProcessAndReadsEachEntry) {
    FakeSystem system;
    AddUsualProcesses(system);
    ProcessList list(OpenProcessList(0));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 3u);
    EXPECT_EQ(system.SnapshotsTaken, 0);

    EXPECT_EQ(list->ProcessId(), 0u);
    EXPECT_STREQ(list->Name(), "[System Process]");
    EXPECT_EQ(list->Path(), nullptr);
    EXPECT_EQ(list->GetModules(), nullptr);

    ASSERT_TRUE(list->MoveLast());
    EXPECT_STREQ(list->Name(), "msupd32.exe");
    ASSERT_NE(list->Path(), nullptr);
    EXPECT_STREQ(list->Path(), "C:\\WINDOWS\\system32\\msupd32.exe");
    EXPECT_EQ(list->ParentProcessId(), 4u);
    EXPECT_EQ(list->BasePriority(), 13);
    EXPECT_EQ(list->ThreadCount(), 1u);
    EXPECT_EQ(system.OpenHandles, 0) << "every handle the path took is closed";
}

TEST(ProcessList, CursorStaysPutAtEitherEnd) {
    FakeSystem system;
    AddUsualProcesses(system);
    ProcessList list(OpenProcessList(0));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsFirst());
    EXPECT_FALSE(list->MovePrev());
    EXPECT_TRUE(list->IsFirst());
    EXPECT_TRUE(list->MoveNext());
    EXPECT_EQ(list->ProcessId(), 4u);
    EXPECT_TRUE(list->MovePrev());
    EXPECT_TRUE(list->MoveLast());
    EXPECT_TRUE(list->IsLast());
    EXPECT_FALSE(list->MoveNext());
    EXPECT_EQ(list->ProcessId(), 1204u);
    EXPECT_TRUE(list->MoveFirst());
    EXPECT_EQ(list->ProcessId(), 0u);
}

TEST(ProcessList, ClonesShareTheSnapshotBeyondTheOriginal) {
    FakeSystem system;
    AddUsualProcesses(system);
    ProcessCursor* original = OpenProcessList(0);
    ASSERT_NE(original, nullptr);
    original->MoveLast();
    auto* clone = dynamic_cast<ProcessCursor*>(original->Clone());
    ASSERT_NE(clone, nullptr);
    ThreadCursor* threads = original->GetThreads();
    original->Release();
    EXPECT_TRUE(clone->IsFirst());
    clone->MoveNext();
    EXPECT_STREQ(clone->Name(), "System");
    clone->Release();
    // The thread list keeps the table alive after every process cursor is gone.
    ASSERT_NE(threads, nullptr);
    EXPECT_EQ(threads->ThreadId(), 1208u);
    threads->Release();
}

TEST(ProcessList, TooSmallAnswersGrowTheBufferByTheRule) {
    FakeSystem system;
    FakeProcess crowded{300, 4, u"crowded.exe"};
    for (DWORD t = 0; t < 900; ++t) crowded.Threads.push_back({0x1000 + t * 4});
    system.AddProcess(crowded);
    std::size_t needed = system.NativeTable(0).size();
    ASSERT_GT(needed, 0x10000u);

    system.ReportedLength = 100;  // below the buffer: grow by 32 KiB each time
    ProcessList grown(OpenProcessList(0));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->ThreadCount(), 900u);
    ASSERT_GE(system.QuerySizes.size(), 3u);
    EXPECT_EQ(system.QuerySizes[0], 0x8000u);
    EXPECT_EQ(system.QuerySizes[1], 0x10000u);
    EXPECT_EQ(system.QuerySizes[2], 0x18000u);

    system.QuerySizes.clear();
    system.ReportedLength = 0;  // the real need: asked once more with exactly that
    ProcessList exact(OpenProcessList(0));
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(system.QuerySizes, (std::vector<ULONG>{0x8000, static_cast<ULONG>(needed)}));
}

struct SelectionCase {
    const char* what;
    DWORD platform, major, minor;
    bool nativeFails, toolhelpMissing;
    BYTE nativeOnly;
    const char* expected;  // "native", "toolhelp" or "none"
    bool tableAsked;
};

class BackEndSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(BackEndSelection, PicksTheBackEndForTheSystem) {
    const SelectionCase& c = GetParam();
    FakeSystem system;
    AddUsualProcesses(system);
    system.SetVersion(c.platform, c.major, c.minor);
    system.NativeQueryFails = c.nativeFails;
    system.ToolhelpMissing = c.toolhelpMissing;
    ProcessList list(OpenProcessList(c.nativeOnly));
    std::string used = list == nullptr ? "none" : system.SnapshotsTaken > 0 ? "toolhelp" : "native";
    EXPECT_EQ(used, c.expected) << c.what;
    EXPECT_EQ(!system.QuerySizes.empty(), c.tableAsked) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Systems, BackEndSelection,
    testing::Values(SelectionCase{"XP", 2, 5, 1, false, false, 0, "native", true},
                    SelectionCase{"2000", 2, 5, 0, false, false, 0, "native", true},
                    SelectionCase{"NT 4", 2, 4, 0, false, true, 0, "native", true},
                    SelectionCase{"XP, failed table", 2, 5, 1, true, false, 0, "toolhelp", true},
                    SelectionCase{"XP, failed table, native only", 2, 5, 1, true, false, 1, "none", true},
                    SelectionCase{"NT 4, failed table, no Toolhelp", 2, 4, 0, true, true, 0, "none", true},
                    SelectionCase{"Server 2003", 2, 5, 2, false, false, 0, "toolhelp", false},
                    SelectionCase{"Vista", 2, 6, 0, false, false, 0, "toolhelp", false},
                    SelectionCase{"98", 1, 4, 10, false, false, 0, "toolhelp", false},
                    SelectionCase{"Win32s", 0, 3, 10, false, false, 0, "none", false}));

TEST(ProcessList, NtBackEndEnablesTheDebugPrivilegeFirst) {
    FakeSystem system;
    AddUsualProcesses(system);
    system.TokenPrivileges = {{{test::kDebugPrivilegeLuid, 0}, 0}};
    ProcessList list(OpenProcessList(0));
    EXPECT_EQ(system.TokenPrivileges[0].Attributes, static_cast<DWORD>(SE_PRIVILEGE_ENABLED));

    FakeSystem nineX;
    AddUsualProcesses(nineX);
    nineX.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    nineX.TokenPrivileges = {{{test::kDebugPrivilegeLuid, 0}, 0}};
    ProcessList toolhelp(OpenProcessList(0));
    EXPECT_EQ(nineX.AdjustCalls, 0);
}

TEST(ProcessList, ToolhelpNamesAndPathsOnBothFamilies) {
    FakeSystem system;
    AddUsualProcesses(system);
    system.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    system.ToolhelpFullPaths = true;
    ProcessList nineX(OpenProcessList(0));
    ASSERT_NE(nineX, nullptr);
    nineX->MoveLast();
    EXPECT_STREQ(nineX->Name(), "msupd32.exe");
    EXPECT_STREQ(nineX->Path(), "C:\\WINDOWS\\system32\\msupd32.exe");
    int snapshots = system.SnapshotsTaken;
    nineX->Path();
    EXPECT_EQ(system.SnapshotsTaken, snapshots) << "a full szExeFile needs no module snapshot";

    system.SetVersion(VER_PLATFORM_WIN32_NT, 5, 2);
    system.ToolhelpFullPaths = false;
    system.MainModuleId = 1;
    ProcessList nt(OpenProcessList(0));
    ASSERT_NE(nt, nullptr);
    EXPECT_STREQ(nt->Path(), "[System Process]") << "process id 0 keeps its szExeFile";
    nt->MoveLast();
    EXPECT_STREQ(nt->Name(), "msupd32.exe");
    EXPECT_STREQ(nt->Path(), "C:\\WINDOWS\\system32\\msupd32.exe");
    EXPECT_EQ(nt->BasePriority(), 13);
    EXPECT_EQ(nt->ParentProcessId(), 4u);
    system.MainModuleId = 7;  // no module has it
    ProcessList unmatched(OpenProcessList(0));
    unmatched->MoveLast();
    EXPECT_EQ(unmatched->Path(), nullptr);
    EXPECT_EQ(system.OpenHandles, 0);
}

TEST(ProcessList, TerminateWaitsForTheProcessAndFailsWhenItCannotBeOpened) {
    FakeSystem system;
    AddUsualProcesses(system);
    ProcessList list(OpenProcessList(0));
    list->MoveLast();
    EXPECT_TRUE(list->Terminate());
    EXPECT_EQ(system.TerminatedProcesses, std::vector<DWORD>{1204});
    system.RefusedOpens = {4};
    list->MovePrev();
    EXPECT_FALSE(list->Terminate());
    EXPECT_EQ(system.TerminatedProcesses.size(), 1u);
    EXPECT_EQ(system.OpenHandles, 0);
}

}  // namespace
