// Where a process signature entry is read: entry addresses of 0 and above 0xFF000000 count from
// the main module's base, every other one is an address of its own.
#include <gtest/gtest.h>

#include <cstdint>

#include "processes/ProcessMemoryMatch.h"

namespace {

TEST(SignatureAddress, OnlyZeroAndTheTopSixteenMegabytesCountFromTheMainModule) {
    const struct {
        std::uint32_t entry;
        bool relative;
    } cases[] = {{0, true},           {1, false},          {45347, false},     {4259083, false},
                 {0xFF000000, false}, {0xFF000001, true},  {0xFFFFF000, true}, {0xFFFFFFFF, true}};
    for (const auto& c : cases) EXPECT_EQ(IsMainModuleRelative(c.entry), c.relative) << std::hex << c.entry;
}

TEST(SignatureAddress, CountsForwardFromTheBaseByTheEntrysDistanceBelowTwoToTheThirtyTwo) {
    const struct {
        ULONG_PTR base;
        std::uint32_t entry;
        ULONG_PTR address;
    } cases[] = {
        {0x400000, 0, 0x400000},
        {0x400000, 0xFFFFF000, 0x401000},
        {0x400000, 0xFFFFFFFF, 0x400001},
        {0x400000, 0xFF000001, 0x13FFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainModuleRelativeAddress(c.base, c.entry), c.address) << std::hex << c.base << " " << c.entry;
}

TEST(SignatureAddress, AnExecutableAboveFourGigabytesIsReadAfterItsOwnBase) {
    if constexpr (sizeof(ULONG_PTR) == 8) {
        const ULONG_PTR base = static_cast<ULONG_PTR>(0x140000000ULL);
        EXPECT_EQ(MainModuleRelativeAddress(base, 0xFFFFF000), base + 0x1000);
    } else {
        GTEST_SKIP() << "addresses are 32-bit in this build";
    }
}

}  // namespace
