// The first sector of a hive file, which each of its transaction logs copies: its numbers are
// little-endian, and a checksum of the words before it guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace win32::hive {

constexpr std::size_t kBaseBlockChecksumOffset = 0x1FC;

inline std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

// What the checksum word of a base block must hold: the other words XORed together.
inline std::uint32_t BaseBlockChecksum(std::span<const std::uint8_t> block) {
    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset < kBaseBlockChecksumOffset; offset += 4) sum ^= Get32(block, offset);
    return sum;
}

}  // namespace win32::hive
