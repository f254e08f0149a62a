#include "tools/mkmachine/Generators.h"

#include <cstring>
#include <stdexcept>

#include "definition/PatternSubstitution.h"

namespace {

std::uint64_t Seed(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
    return hash | 1;
}

// Writes the plain form of a stored pattern: S inverted; a wildcard keeps the filler byte.
void PlacePattern(Bytes& target, std::size_t offset, const std::uint8_t* stored, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i)
        if (i == 0 || stored[i] != kPatternWildcard) target[offset + i] = UnscrambleByte(stored[i]);
}

void Put16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Bytes FillerBytes(const std::string& seed, std::size_t size) {
    Bytes bytes(size);
    std::uint64_t state = Seed(seed);
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

Bytes ThreatFileBytes(const FileSignatureTable& table, int set, std::size_t size, SignatureChange change,
                      const std::string& seed) {
    if (set < 1 || set > table.SetCount)
        throw std::runtime_error("there is no file signature " + std::to_string(set) + " (1 to " +
                                 std::to_string(table.SetCount) + ")");
    const FileSignatureSet& signature = table.Sets[set - 1];
    if (size == 0) size = signature.MinimumSize;
    if (size < signature.MinimumSize)
        throw std::runtime_error("a file of signature " + std::to_string(set) + " needs at least " +
                                 std::to_string(signature.MinimumSize) + " bytes");
    Bytes bytes = FillerBytes(seed, size);
    for (int e = 0; e < table.EntriesPerSet; ++e) {
        const FileSignatureEntry& entry = signature.Entries[e];
        std::size_t offset = entry.AnchorFlag ? entry.Offset : size - entry.Offset;
        PlacePattern(bytes, offset, entry.Pattern, entry.PatternLength);
        if (change == SignatureChange::FlipFirstByte && e == 0) bytes[offset] ^= 0xFF;
    }
    if (change == SignatureChange::OneByteShort) bytes.resize(signature.MinimumSize - 1);
    return bytes;
}

Bytes ProcessSignatureBytes(const ProcessSignatureTable& table, int set, const std::string& seed) {
    if (set < 1 || set > table.SetCount)
        throw std::runtime_error("there is no process signature " + std::to_string(set) + " (1 to " +
                                 std::to_string(table.SetCount) + ")");
    const ProcessSignatureEntry& entry = table.Sets[set - 1].Entries[0];
    Bytes bytes = FillerBytes(seed, entry.ReadLength);
    PlacePattern(bytes, 0, entry.Pattern, entry.PatternLength);
    return bytes;
}

Bytes FileProtectionLibrary(bool patched, std::uint32_t timeStamp) {
    constexpr std::size_t kHeaders = 0x400;
    constexpr std::size_t kSectionSize = 0x1000;
    Bytes bytes(kHeaders + kSectionSize, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put32(bytes, 0x3C, 0x80);
    std::memcpy(&bytes[0x80], "PE\0\0", 4);
    Put16(bytes, 0x84, 0x014C);           // i386
    Put16(bytes, 0x86, 1);                // one section
    Put32(bytes, 0x88, timeStamp);
    Put16(bytes, 0x94, 0xE0);             // optional header size
    Put16(bytes, 0x96, 0x2102);           // executable, 32-bit, library
    Put16(bytes, 0x98, 0x010B);           // PE32
    Put32(bytes, 0x98 + 0x1C, 0x76C10000);  // image base
    Put32(bytes, 0x98 + 0x20, 0x1000);      // section alignment
    Put32(bytes, 0x98 + 0x24, 0x200);       // file alignment
    Put32(bytes, 0x98 + 0x38, 0x2000);      // image size
    Put32(bytes, 0x98 + 0x3C, kHeaders);
    std::size_t section = 0x98 + 0xE0;
    std::memcpy(&bytes[section], ".text\0\0\0", 8);
    Put32(bytes, section + 0x08, kSectionSize);
    Put32(bytes, section + 0x0C, 0x1000);
    Put32(bytes, section + 0x10, kSectionSize);  // raw data size
    Put32(bytes, section + 0x14, kHeaders);      // raw data offset
    Put32(bytes, section + 0x24, 0x60000020);    // code, executable, readable

    // Plain code-like filler that never holds the two no-operation bytes of the patch.
    Bytes filler = FillerBytes("sfc code", kSectionSize);
    for (std::size_t i = 0; i < kSectionSize; ++i) bytes[kHeaders + i] = filler[i] == 0x90 ? 0x91 : filler[i];
    // The check the worm disables: mov eax, esi; mov [..], eax; cmp ..; je ..; cmp ..
    const std::uint8_t check[] = {0x8B, 0xC6, 0xA3, 0x10, 0x32, 0xC1, 0x76, 0x3B, 0xC3, 0x74, 0x08, 0x3B};
    std::memcpy(&bytes[kFileProtectionCheckOffset], check, sizeof check);
    if (patched) {
        bytes[kFileProtectionCheckOffset] = 0x90;
        bytes[kFileProtectionCheckOffset + 1] = 0x90;
    }
    return bytes;
}
