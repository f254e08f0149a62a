// OpenThread on Windows 98, emulated over a process database, a handle table and a KERNEL32
// image made up in memory at the addresses such a system uses.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "platform/DynamicFunctions.h"
#include "platform/Win9xOpenThread.h"
#include "support/TestMachine.h"

namespace {

constexpr DWORD kKernelBase = 0xBFF70000;
constexpr DWORD kServiceRva = 0x4A10;
constexpr DWORD kProcessDatabase = 0x81560000;
constexpr DWORD kFirstTable = 0x81561000;
constexpr DWORD kGrownTable = 0x81562000;
constexpr DWORD kThreadDatabase = 0x81580000;
constexpr DWORD kOtherThreadDatabase = 0x81581000;

// 32-bit memory made of a few regions; anything outside them faults.
class FakeMemory {
public:
    void Map(DWORD base, DWORD size) { regions_[base] = std::vector<BYTE>(size); }
    BYTE* At(DWORD address, DWORD size) {
        auto region = regions_.upper_bound(address);
        if (region == regions_.begin()) throw Win9xKernelFault{address};
        --region;
        DWORD offset = address - region->first;
        if (offset + size > region->second.size()) throw Win9xKernelFault{address};
        return region->second.data() + offset;
    }
    DWORD Dword(DWORD address) {
        DWORD value;
        std::memcpy(&value, At(address, 4), 4);
        return value;
    }
    void SetDword(DWORD address, DWORD value) { std::memcpy(At(address, 4), &value, 4); }
    WORD Word(DWORD address) {
        WORD value;
        std::memcpy(&value, At(address, 2), 2);
        return value;
    }
    void SetWord(DWORD address, WORD value) { std::memcpy(At(address, 2), &value, 2); }

private:
    std::map<DWORD, std::vector<BYTE>> regions_;
};

struct ServiceCall {
    DWORD service, flags, table, size, mode;
};

struct FakeKernel {
    FakeMemory memory;
    std::vector<ServiceCall> serviceCalls;
    bool serviceFails = false;
};

FakeKernel* Kernel = nullptr;

DWORD ServiceGrowingTheTable(DWORD service, DWORD flags, DWORD table, DWORD size, DWORD mode) {
    Kernel->serviceCalls.push_back({service, flags, table, size, mode});
    if (Kernel->serviceFails) return 0;
    // Like the kernel's heap: a new block that keeps the old contents and zero-fills the rest.
    Kernel->memory.Map(kGrownTable, size);
    DWORD oldSize = 4 + Kernel->memory.Dword(table) * 8;
    std::memcpy(Kernel->memory.At(kGrownTable, oldSize), Kernel->memory.At(table, oldSize), oldSize);
    return kGrownTable;
}

const Win9xKernelAccess kFakeAccess = {
    [](DWORD address) { return Kernel->memory.Dword(address); },
    [](DWORD address, DWORD value) { Kernel->memory.SetDword(address, value); },
    [](DWORD address) { return Kernel->memory.Word(address); },
    [](DWORD address, WORD value) { Kernel->memory.SetWord(address, value); },
    [] { return kProcessDatabase; },
    [] { return kKernelBase; },
    ServiceGrowingTheTable,
};

class Win9xOpenThreadTest : public testing::Test {
protected:
    void SetUp() override {
        machine_.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 10}};
        machine_.Open();
        Kernel = &kernel_;
        Win9xKernel = &kFakeAccess;
        WriteKernelImage();
        FakeMemory& memory = kernel_.memory;
        memory.Map(kProcessDatabase, 0x100);
        memory.SetDword(kProcessDatabase + 0x44, kFirstTable);
        // Four entries: 0 is never used, 1 and 3 are taken, 2 is free.
        memory.Map(kFirstTable, 4 + 4 * 8);
        memory.SetDword(kFirstTable, 4);
        SetEntry(kFirstTable, 1, 0x001F03FF, 0x81570000);
        SetEntry(kFirstTable, 3, 0x00000400, 0x81571000);
        memory.Map(kThreadDatabase, 0x40);
        memory.SetWord(kThreadDatabase + 2, 1);
        memory.Map(kOtherThreadDatabase, 0x40);
    }
    void TearDown() override {
        Win9xKernel = nullptr;
        Kernel = nullptr;
    }

    // A PE image whose export address table has nine entries, the last the table service.
    void WriteKernelImage() {
        FakeMemory& memory = kernel_.memory;
        memory.Map(kKernelBase, 0x1000);
        memory.SetWord(kKernelBase, 0x5A4D);
        memory.SetDword(kKernelBase + 0x3C, 0x80);
        memory.SetDword(kKernelBase + 0x80, 0x00004550);
        memory.SetWord(kKernelBase + 0x98, 0x10B);
        memory.SetDword(kKernelBase + 0x98 + 92, 16);
        memory.SetDword(kKernelBase + 0x98 + 96, 0x200);
        memory.SetDword(kKernelBase + 0x200 + 20, 9);
        memory.SetDword(kKernelBase + 0x200 + 28, 0x300);
        for (DWORD entry = 0; entry < 9; ++entry) memory.SetDword(kKernelBase + 0x300 + 4 * entry, 0x1000 + entry);
        memory.SetDword(kKernelBase + 0x300 + 4 * 8, kServiceRva);
    }
    void SetEntry(DWORD table, DWORD entry, DWORD access, DWORD object) {
        kernel_.memory.SetDword(table + 4 + entry * 8, access);
        kernel_.memory.SetDword(table + 8 + entry * 8, object);
    }
    DWORD EntryAccess(DWORD table, DWORD entry) { return kernel_.memory.Dword(table + 4 + entry * 8); }
    DWORD EntryObject(DWORD table, DWORD entry) { return kernel_.memory.Dword(table + 8 + entry * 8); }

    // The thread id the system gives the thread whose database lies at `database`.
    DWORD ThreadId(DWORD database) { return database ^ GetCurrentProcessId() ^ kProcessDatabase; }

    static DWORD HandleValue(HANDLE handle) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(handle)); }

    test::TestMachine machine_;
    FakeKernel kernel_;
};

TEST_F(Win9xOpenThreadTest, TakesTheFirstFreeEntryAndCountsTheReference) {
    HANDLE thread = DynamicFunctionSlots.OpenThread(0xFFFFFFFF, FALSE, ThreadId(kThreadDatabase));
    EXPECT_EQ(HandleValue(thread), 2u * 4);
    EXPECT_EQ(EntryAccess(kFirstTable, 2), 0x001F03FFu);
    EXPECT_EQ(EntryObject(kFirstTable, 2), kThreadDatabase);
    EXPECT_EQ(kernel_.memory.Word(kThreadDatabase + 2), 2u);
    EXPECT_TRUE(kernel_.serviceCalls.empty());
}

TEST_F(Win9xOpenThreadTest, InheritableHandlesCarryTheInheritBit) {
    DynamicFunctionSlots.OpenThread(0x0002, TRUE, ThreadId(kThreadDatabase));
    EXPECT_EQ(EntryAccess(kFirstTable, 2), 0x80000002u);
}

TEST_F(Win9xOpenThreadTest, AFullTableGrowsBySixteenEntriesThroughTheKernelService) {
    std::vector<DWORD> handles;
    for (int i = 0; i < 3; ++i)
        handles.push_back(HandleValue(DynamicFunctionSlots.OpenThread(0x0002, FALSE, ThreadId(kOtherThreadDatabase))));
    EXPECT_EQ(handles, (std::vector<DWORD>{8, 16, 20}));

    ASSERT_EQ(kernel_.serviceCalls.size(), 1u);
    const ServiceCall& call = kernel_.serviceCalls[0];
    EXPECT_EQ(call.service, kKernelBase + kServiceRva);
    EXPECT_EQ(call.flags, 0x1000Cu);
    EXPECT_EQ(call.table, kFirstTable);
    EXPECT_EQ(call.size, 20u * 8 + 4);
    EXPECT_EQ(call.mode, 1u);
    EXPECT_EQ(kernel_.memory.Dword(kProcessDatabase + 0x44), kGrownTable);
    EXPECT_EQ(kernel_.memory.Dword(kGrownTable), 20u);
    EXPECT_EQ(EntryObject(kGrownTable, 2), kOtherThreadDatabase);
    EXPECT_EQ(EntryObject(kGrownTable, 3), 0x81571000u);
    EXPECT_EQ(EntryObject(kGrownTable, 4), kOtherThreadDatabase);
    EXPECT_EQ(EntryObject(kGrownTable, 5), kOtherThreadDatabase);
    EXPECT_EQ(kernel_.memory.Word(kOtherThreadDatabase + 2), 3u);
}

TEST_F(Win9xOpenThreadTest, ATableThatCannotGrowGivesNoHandleAndNoError) {
    DynamicFunctionSlots.OpenThread(0x0002, FALSE, ThreadId(kThreadDatabase));
    kernel_.serviceFails = true;
    SetLastError(0xBEEF);
    EXPECT_EQ(DynamicFunctionSlots.OpenThread(0x0002, FALSE, ThreadId(kThreadDatabase)), nullptr);
    EXPECT_EQ(GetLastError(), 0xBEEFu);
    EXPECT_EQ(kernel_.memory.Dword(kProcessDatabase + 0x44), kFirstTable);
    EXPECT_EQ(kernel_.memory.Word(kThreadDatabase + 2), 2u);
}

TEST_F(Win9xOpenThreadTest, AnIdNamingNoThreadChangesNothing) {
    EXPECT_EQ(DynamicFunctionSlots.OpenThread(0x0002, FALSE, ThreadId(0x00001000)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(EntryObject(kFirstTable, 2), 0u);
    // The lock was left: the next call goes through.
    EXPECT_EQ(HandleValue(DynamicFunctionSlots.OpenThread(0x0002, FALSE, ThreadId(kThreadDatabase))), 8u);
}

TEST_F(Win9xOpenThreadTest, AKernelImageThatCannotBeReadChoosesTheFailingStandIn) {
    kernel_.memory.SetWord(kKernelBase, 0);
    EXPECT_EQ(DynamicFunctionSlots.OpenThread(0x0002, FALSE, ThreadId(kThreadDatabase)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_EQ(EntryObject(kFirstTable, 2), 0u);
}

TEST_F(Win9xOpenThreadTest, WindowsMeHasOpenThreadOfItsOwnSoTheEmulationIsNotUsedThere) {
    test::TestMachine me;
    me.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 90}};
    me.Description()["missingFunctions"] = {"OpenThread"};
    me.Open();
    EXPECT_EQ(DynamicFunctionSlots.OpenThread(0x0002, FALSE, ThreadId(kThreadDatabase)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_EQ(EntryObject(kFirstTable, 2), 0u);
}

}  // namespace
