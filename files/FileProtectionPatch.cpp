#include "files/FileProtectionRepair.h"

#include <algorithm>

namespace {

std::uint32_t Read32(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint16_t Read16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

bool IsPatchAt(const std::uint8_t* code) {
    return code[0] == 0x90 && code[1] == 0x90 && code[2] == 0xA3 && code[7] == 0x3B && code[9] == 0x74 &&
           code[11] == 0x3B;
}

}  // namespace

std::optional<std::size_t> FindFileProtectionPatch(const std::uint8_t* library, std::size_t size) {
    constexpr std::size_t kPatchLength = 13;
    if (size < 0x40) return std::nullopt;
    // 64-bit arithmetic: header fields are 32-bit and may point anywhere.
    std::uint64_t headers = Read32(library + 0x3C);
    if (headers + 0x18 > size) return std::nullopt;
    std::uint64_t section = headers + 0x18 + Read16(library + headers + 0x14);
    if (section + 0x18 > size) return std::nullopt;
    std::uint64_t rawSize = Read32(library + section + 0x10);
    std::uint64_t rawOffset = Read32(library + section + 0x14);
    if (rawOffset >= size) return std::nullopt;
    std::uint64_t available = std::min<std::uint64_t>(rawSize, size - rawOffset);
    if (available < kPatchLength) return std::nullopt;
    const std::uint8_t* code = library + rawOffset;
    for (std::uint64_t i = 0; i < available - kPatchLength; ++i)
        if (IsPatchAt(code + i)) return static_cast<std::size_t>(rawOffset + i);
    return std::nullopt;
}
