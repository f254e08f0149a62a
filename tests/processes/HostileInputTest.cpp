// Tables, loader lists and region answers that a damaged system or another process makes up:
// none of them may crash or hang the walk; what cannot be trusted is skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "processes/FakeSystem.h"
#include "processes/RemoteProcess.h"
#include "processes/SnapshotCursor.h"

namespace {

using test::FakeSystem;

void AddFourProcesses(FakeSystem& system) {
    system.AddProcess({0, 0, u"", 0, {{0}}});
    system.AddProcess({4, 0, u"System", 8, {{8}, {12}}});
    system.AddProcess({1204, 4, u"msupd32.exe", 8, {{1208}},
                       {{0x400000, 0x9000, u"C:\\WINDOWS\\system32\\msupd32.exe", u"msupd32.exe"},
                        {0x7C900000, 0xB0000, u"C:\\WINDOWS\\system32\\ntdll.dll", u"ntdll.dll"}}});
    system.AddProcess({900, 4, u"other.exe", 8, {{904}}});
    system.LayOutLoaderData();
}

// The offset of the entry of the process at `index` in a table the kernel wrote.
std::size_t EntryOffset(BYTE* table, int index) {
    std::size_t offset = 0;
    for (int i = 0; i < index; ++i) {
        ULONG next;
        std::memcpy(&next, table + offset, sizeof next);
        offset += next;
    }
    return offset;
}

template <typename Field>
void SetField(BYTE* table, int index, std::size_t fieldOffset, Field value) {
    std::memcpy(table + EntryOffset(table, index) + fieldOffset, &value, sizeof value);
}

struct DamageCase {
    const char* what;
    std::function<void(BYTE* table, ULONG size)> damage;
    std::vector<DWORD> listed;
};

class DamagedTable : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedTable, SkipsWhatItCannotTrust) {
    const DamageCase& c = GetParam();
    FakeSystem system;
    AddFourProcesses(system);
    system.Damage = c.damage;
    ProcessCursor* list = OpenProcessList(1);
    std::vector<DWORD> listed;
    if (list != nullptr) {
        do {
            listed.push_back(list->ProcessId());
            EXPECT_NE(list->Name(), nullptr);
            ThreadCursor* threads = list->GetThreads();
            if (threads != nullptr) {
                do EXPECT_EQ(threads->OwnerProcessId(), list->ProcessId());
                while (threads->MoveNext());
                threads->Release();
            }
        } while (list->MoveNext());
        list->Release();
    }
    EXPECT_EQ(listed, c.listed) << c.what;
}

constexpr std::size_t kNext = offsetof(NativeProcessEntry, NextEntryOffset);
constexpr std::size_t kThreads = offsetof(NativeProcessEntry, NumberOfThreads);
constexpr std::size_t kNameLength = offsetof(NativeProcessEntry, ImageName.Length);
constexpr std::size_t kNameBuffer = offsetof(NativeProcessEntry, ImageName.Buffer);

INSTANTIATE_TEST_SUITE_P(
    Tables, DamagedTable,
    testing::Values(
        DamageCase{"intact", nullptr, {0, 4, 1204, 900}},
        DamageCase{"next entry past the end", [](BYTE* t, ULONG size) { SetField<ULONG>(t, 2, kNext, size); },
                   {0, 4, 1204}},
        DamageCase{"next entry far past the end", [](BYTE* t, ULONG) { SetField<ULONG>(t, 1, kNext, 0xFFFFFFF0); },
                   {0, 4}},
        DamageCase{"next entry not aligned", [](BYTE* t, ULONG) { SetField<ULONG>(t, 1, kNext, 0x1FF); }, {0, 4}},
        DamageCase{"next entry inside its own header", [](BYTE* t, ULONG) { SetField<ULONG>(t, 1, kNext, 8); },
                   {0}},
        DamageCase{"more threads than room", [](BYTE* t, ULONG) { SetField<ULONG>(t, 2, kThreads, 0x1000000); },
                   {0, 4, 900}},
        DamageCase{"last entry's threads past the end",
                   [](BYTE* t, ULONG) { SetField<ULONG>(t, 3, kThreads, 50); }, {0, 4, 1204}},
        DamageCase{"name outside the table", [](BYTE* t, ULONG) { SetField<ULONG_PTR>(t, 2, kNameBuffer, 0x1000); },
                   {0, 4, 900}},
        DamageCase{"name running past the end",
                   [](BYTE* t, ULONG) { SetField<USHORT>(t, 3, kNameLength, 0xFFF0); }, {0, 4, 1204}},
        DamageCase{"name before the table",
                   [](BYTE* t, ULONG) {
                       SetField<ULONG_PTR>(t, 1, kNameBuffer, reinterpret_cast<ULONG_PTR>(t) - 2);
                   },
                   {0, 1204, 900}}));

TEST(HostileLoader, ALoopingLoaderListEndsAndFindsNoImage) {
    FakeSystem system;
    AddFourProcesses(system);
    // The executable's entry links back to itself, never to the list head.
    const ULONG_PTR linkOffset = offsetof(NativeLoaderEntry, InMemoryOrderLinks);
    NativeLoaderEntry first{};
    ASSERT_TRUE(system.ReadMemory(1204, 0x7FFE1000, &first, sizeof first));
    first.InMemoryOrderLinks.Flink = 0x7FFE1400 + linkOffset;
    first.DllBase = 0x10000;
    system.Write(1204, 0x7FFE1000, first);
    NativeLoaderEntry second{};
    ASSERT_TRUE(system.ReadMemory(1204, 0x7FFE1400, &second, sizeof second));
    second.InMemoryOrderLinks.Flink = 0x7FFE1400 + linkOffset;
    system.Write(1204, 0x7FFE1400, second);

    ProcessCursor* list = OpenProcessList(0);
    ASSERT_NE(list, nullptr);
    list->MoveNext();
    list->MoveNext();
    ASSERT_EQ(list->ProcessId(), 1204u);
    EXPECT_EQ(list->Path(), nullptr);
    ModuleCursor* modules = list->GetModules();
    ASSERT_NE(modules, nullptr);
    EXPECT_LE(modules->Count(), kMostLoaderEntries);
    modules->Release();
    list->Release();
}

TEST(HostileLoader, ALinkIntoNothingDropsTheEntryThatLedThere) {
    FakeSystem system;
    AddFourProcesses(system);
    NativeLoaderEntry second{};
    ASSERT_TRUE(system.ReadMemory(1204, 0x7FFE1400, &second, sizeof second));
    second.InMemoryOrderLinks.Flink = 0x5;
    system.Write(1204, 0x7FFE1400, second);
    ProcessCursor* list = OpenProcessList(0);
    list->MoveNext();
    list->MoveNext();
    ModuleCursor* modules = list->GetModules();
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(modules->Count(), 1u);
    EXPECT_STREQ(modules->Name(), "msupd32.exe");
    EXPECT_STREQ(list->Path(), "C:\\WINDOWS\\system32\\msupd32.exe");
    modules->Release();
    list->Release();
}

TEST(HostileRegions, AnAnswerForAnotherAddressEndsTheWalk) {
    FakeSystem system;
    AddFourProcesses(system);
    // Every query answers the first region again, as if the rest had vanished.
    DynamicFunctionSlots.VirtualQueryEx = [](HANDLE, LPCVOID, PMEMORY_BASIC_INFORMATION region, SIZE_T) -> SIZE_T {
        *region = MEMORY_BASIC_INFORMATION{};
        region->BaseAddress = reinterpret_cast<PVOID>(0x10000);
        region->RegionSize = 0x1000;
        region->State = MEM_COMMIT;
        region->Protect = PAGE_READWRITE;
        return sizeof *region;
    };
    ProcessCursor* list = OpenProcessList(0);
    list->MoveLast();
    RegionCursor* regions = list->GetMemoryRegions();
    EXPECT_EQ(regions, nullptr) << "address 0 is not in the answer: nothing is listed";
    list->Release();
}

}  // namespace
