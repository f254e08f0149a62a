#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files/FileProtectionRepair.h"
#include "tools/mkmachine/Generators.h"

namespace {

void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(FileProtectionPatch, FoundInAPatchedLibraryOnly) {
    Bytes patched = FileProtectionLibrary(true, 0);
    std::optional<std::size_t> at = FindFileProtectionPatch(patched.data(), patched.size());
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(*at, kFileProtectionCheckOffset);
    Bytes intact = FileProtectionLibrary(false, 0);
    EXPECT_FALSE(FindFileProtectionPatch(intact.data(), intact.size()).has_value());
}

TEST(FileProtectionPatch, EveryExaminedByteMatters) {
    for (std::size_t position : {0, 1, 2, 7, 9, 11}) {
        Bytes library = FileProtectionLibrary(true, 0);
        library[kFileProtectionCheckOffset + position] ^= 0x01;
        EXPECT_FALSE(FindFileProtectionPatch(library.data(), library.size()).has_value()) << "byte " << position;
    }
    // The bytes in between are not examined.
    Bytes library = FileProtectionLibrary(true, 0);
    library[kFileProtectionCheckOffset + 3] ^= 0xFF;
    EXPECT_TRUE(FindFileProtectionPatch(library.data(), library.size()).has_value());
}

TEST(FileProtectionPatch, HeadersPointingOutsideTheBytesAreSafe) {
    Bytes library = FileProtectionLibrary(true, 0);
    const std::size_t section = 0x80 + 0x18 + 0xE0;
    struct Damage {
        std::size_t offset;
        std::uint32_t value;
    };
    for (Damage damage : {Damage{0x3C, 0xFFFFFFF0}, Damage{0x3C, static_cast<std::uint32_t>(library.size() - 4)},
                          Damage{section + 0x10, 0xFFFFFFFF}, Damage{section + 0x14, 0xFFFFFF00},
                          Damage{section + 0x10, 12}}) {
        Bytes damaged = library;
        Put32(damaged, damage.offset, damage.value);
        // Must not read outside the buffer (AddressSanitizer and the fuzz target watch this).
        FindFileProtectionPatch(damaged.data(), damaged.size());
    }
    // A raw size beyond the file is cut to what was read: the patch is still found.
    Bytes oversized = library;
    Put32(oversized, section + 0x10, 0x7FFFFFFF);
    EXPECT_TRUE(FindFileProtectionPatch(oversized.data(), oversized.size()).has_value());
    EXPECT_FALSE(FindFileProtectionPatch(library.data(), 0x30).has_value());
}

}  // namespace
