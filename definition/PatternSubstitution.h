// The substitution S through which every byte pattern of the threat definition is stored, so that
// the program never holds the threat's bytes in plain form. S is one-to-one over 0..255:
//
//     S(b) = (167 * b + 0x5B) mod 256,    S⁻¹(s) = (23 * (s - 0x5B)) mod 256
//
// (167 is odd, so it has an inverse modulo 256: 167 * 23 = 3841 = 15 * 256 + 1.)
// A stored byte of 0xCD is a wildcard that matches any byte, except as a pattern's first byte.
// Example: the plain byte 0x00 is stored as 0x5B; the plain byte 0x01 as 0x02.
#pragma once

#include <cstdint>

constexpr std::uint8_t kPatternWildcard = 0xCD;

constexpr std::uint8_t ScrambleByte(std::uint8_t plain) {
    return static_cast<std::uint8_t>(167u * plain + 0x5Bu);
}

constexpr std::uint8_t UnscrambleByte(std::uint8_t stored) {
    return static_cast<std::uint8_t>(23u * static_cast<std::uint8_t>(stored - 0x5Bu));
}

static_assert(ScrambleByte(0x00) == 0x5B && ScrambleByte(0x01) == 0x02);
static_assert(UnscrambleByte(ScrambleByte(0x7E)) == 0x7E && UnscrambleByte(0xCD) != 0xCD);
