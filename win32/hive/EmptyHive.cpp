#include "hive/EmptyHive.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "hive/AtomicFile.h"
#include "hive/BaseBlock.h"
#include "hive/HiveError.h"
#include "hive/TextEncoding.h"

namespace win32::hive {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBaseBlockSize = 0x1000;
constexpr std::size_t kBinSize = 0x1000;
constexpr std::size_t kBinHeaderSize = 0x20;
constexpr std::size_t kKeyNodeFixedSize = 0x4C;
constexpr std::uint32_t kNoCell = 0xFFFFFFFF;
constexpr char kRootName[] = "ROOT";

// Key node flags: the root of a hive, which cannot be deleted, with an ASCII name.
constexpr std::uint16_t kKeyHiveEntry = 0x0004;
constexpr std::uint16_t kKeyNoDelete = 0x0008;
constexpr std::uint16_t kKeyCompressedName = 0x0020;

constexpr std::uint32_t kKeyAllAccess = 0x000F003F;
constexpr std::uint32_t kKeyRead = 0x00020019;

void Put16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Put64(Bytes& bytes, std::size_t offset, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Append(Bytes& to, const Bytes& from) {
    const std::size_t at = to.size();
    to.resize(at + from.size());
    std::copy(from.begin(), from.end(), to.begin() + static_cast<std::ptrdiff_t>(at));
}

std::size_t RoundUp8(std::size_t size) { return (size + 7) & ~std::size_t{7}; }

std::uint64_t FileTimeNow() {
    using namespace std::chrono;
    constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ULL;
    const auto sinceEpoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return (kSecondsFrom1601To1970 * 10'000'000ULL) + static_cast<std::uint64_t>(sinceEpoch / 100);
}

// A SID in its binary form: revision 1, the count of sub-authorities, the 48-bit big-endian
// identifier authority, then the sub-authorities.
Bytes Sid(std::uint8_t authority, std::initializer_list<std::uint32_t> subAuthorities) {
    Bytes sid(8 + 4 * subAuthorities.size(), 0);
    sid[0] = 1;
    sid[1] = static_cast<std::uint8_t>(subAuthorities.size());
    sid[7] = authority;
    std::size_t offset = 8;
    for (std::uint32_t sub : subAuthorities) {
        Put32(sid, offset, sub);
        offset += 4;
    }
    return sid;
}

// An ACCESS_ALLOWED_ACE that subkeys inherit (CONTAINER_INHERIT_ACE).
Bytes AllowAce(std::uint32_t mask, const Bytes& sid) {
    Bytes ace(8, 0);
    ace[0] = 0;     // ACCESS_ALLOWED_ACE_TYPE
    ace[1] = 0x02;  // CONTAINER_INHERIT_ACE
    Put16(ace, 2, static_cast<std::uint16_t>(8 + sid.size()));
    Put32(ace, 4, mask);
    Append(ace, sid);
    return ace;
}

// A self-relative security descriptor: owner Administrators, group SYSTEM, and a DACL.
Bytes RootSecurityDescriptor() {
    const Bytes system = Sid(5, {18});
    const Bytes administrators = Sid(5, {32, 544});
    const Bytes everyone = Sid(1, {0});

    Bytes aces;
    for (const Bytes& ace : {AllowAce(kKeyAllAccess, system), AllowAce(kKeyAllAccess, administrators),
                             AllowAce(kKeyRead, everyone)}) {
        Append(aces, ace);
    }
    Bytes acl(8, 0);
    acl[0] = 2;  // ACL_REVISION
    Put16(acl, 2, static_cast<std::uint16_t>(8 + aces.size()));
    Put16(acl, 4, 3);
    Append(acl, aces);

    constexpr std::uint16_t kSelfRelative = 0x8000;
    constexpr std::uint16_t kDaclPresent = 0x0004;
    Bytes descriptor(20, 0);
    descriptor[0] = 1;  // SECURITY_DESCRIPTOR_REVISION
    Put16(descriptor, 2, kSelfRelative | kDaclPresent);
    const std::size_t daclOffset = descriptor.size();
    const std::size_t ownerOffset = daclOffset + acl.size();
    const std::size_t groupOffset = ownerOffset + administrators.size();
    Put32(descriptor, 4, static_cast<std::uint32_t>(ownerOffset));
    Put32(descriptor, 8, static_cast<std::uint32_t>(groupOffset));
    Put32(descriptor, 16, static_cast<std::uint32_t>(daclOffset));
    Append(descriptor, acl);
    Append(descriptor, administrators);
    Append(descriptor, system);
    return descriptor;
}

// Cell offsets are counted from the start of the first hive bin, right after the base block.
std::size_t WriteRootKey(Bytes& hive, std::size_t cellOffset, std::uint32_t securityCell, std::uint64_t now) {
    const std::size_t nameLength = sizeof kRootName - 1;
    const std::size_t cellSize = RoundUp8(4 + kKeyNodeFixedSize + nameLength);
    const std::size_t at = kBaseBlockSize + cellOffset;
    Put32(hive, at, static_cast<std::uint32_t>(-static_cast<std::int32_t>(cellSize)));
    const std::size_t nk = at + 4;
    hive[nk] = 'n';
    hive[nk + 1] = 'k';
    Put16(hive, nk + 0x02, kKeyHiveEntry | kKeyNoDelete | kKeyCompressedName);
    Put64(hive, nk + 0x04, now);
    Put32(hive, nk + 0x10, kNoCell);  // the root has no parent
    Put32(hive, nk + 0x1C, kNoCell);  // subkey list
    Put32(hive, nk + 0x20, kNoCell);  // volatile subkey list
    Put32(hive, nk + 0x28, kNoCell);  // value list
    Put32(hive, nk + 0x2C, securityCell);
    Put32(hive, nk + 0x30, kNoCell);  // class name
    Put16(hive, nk + 0x48, static_cast<std::uint16_t>(nameLength));
    std::memcpy(&hive[nk + kKeyNodeFixedSize], kRootName, nameLength);
    return cellOffset + cellSize;
}

std::size_t WriteSecurity(Bytes& hive, std::size_t cellOffset) {
    const Bytes descriptor = RootSecurityDescriptor();
    const std::size_t cellSize = RoundUp8(4 + 0x14 + descriptor.size());
    const std::size_t at = kBaseBlockSize + cellOffset;
    Put32(hive, at, static_cast<std::uint32_t>(-static_cast<std::int32_t>(cellSize)));
    const std::size_t sk = at + 4;
    hive[sk] = 's';
    hive[sk + 1] = 'k';
    // The security cells of a hive form a ring; this one is alone in it.
    Put32(hive, sk + 0x04, static_cast<std::uint32_t>(cellOffset));
    Put32(hive, sk + 0x08, static_cast<std::uint32_t>(cellOffset));
    Put32(hive, sk + 0x0C, 1);  // referenced by the root key
    Put32(hive, sk + 0x10, static_cast<std::uint32_t>(descriptor.size()));
    std::memcpy(&hive[sk + 0x14], descriptor.data(), descriptor.size());
    return cellOffset + cellSize;
}

void WriteBin(Bytes& hive, std::uint64_t now) {
    const std::size_t at = kBaseBlockSize;
    std::memcpy(&hive[at], "hbin", 4);
    Put32(hive, at + 0x04, 0);
    Put32(hive, at + 0x08, static_cast<std::uint32_t>(kBinSize));
    Put64(hive, at + 0x14, now);

    const std::size_t rootCell = kBinHeaderSize;
    const std::size_t nodeSize = RoundUp8(4 + kKeyNodeFixedSize + sizeof kRootName - 1);
    const std::size_t securityCell = rootCell + nodeSize;
    WriteRootKey(hive, rootCell, static_cast<std::uint32_t>(securityCell), now);
    const std::size_t freeCell = WriteSecurity(hive, securityCell);
    // Cells must tile the bin exactly; the rest is one free cell (positive size).
    Put32(hive, kBaseBlockSize + freeCell, static_cast<std::uint32_t>(kBinSize - freeCell));
}

void WriteBaseBlock(Bytes& hive, const std::filesystem::path& file, std::uint64_t now) {
    std::memcpy(&hive[0], "regf", 4);
    Put32(hive, 0x04, 1);  // primary and secondary sequence numbers match: no write in progress
    Put32(hive, 0x08, 1);
    Put32(hive, 0x14, 1);  // version 1.5
    Put32(hive, 0x18, 5);
    Put32(hive, 0x1C, 0);  // primary file
    Put32(hive, 0x20, 1);  // direct memory load format
    Put32(hive, 0x24, static_cast<std::uint32_t>(kBinHeaderSize));  // root cell
    Put32(hive, 0x28, static_cast<std::uint32_t>(kBinSize));        // size of the hive bins
    Put32(hive, 0x2C, 1);                                            // clustering factor
    const std::u16string name = Utf8ToUtf16(file.filename().string()).substr(0, 31);
    for (std::size_t i = 0; i < name.size(); ++i) Put16(hive, 0x30 + 2 * i, name[i]);

    // Windows stores 0 and 0xFFFFFFFF checksums as 1 and 0xFFFFFFFE, hivex does not: a time
    // stamp that yields neither keeps both readers agreeing.
    std::uint32_t sum = 0;
    for (;; ++now) {
        Put64(hive, 0x0C, now);
        sum = BaseBlockChecksum(hive);
        if (sum != 0 && sum != 0xFFFFFFFF) break;
    }
    Put32(hive, 0x1FC, sum);
}

}  // namespace

void CreateEmptyHive(const std::filesystem::path& file) {
    const std::uint64_t now = FileTimeNow();
    Bytes hive(kBaseBlockSize + kBinSize, 0);
    WriteBin(hive, now);
    WriteBaseBlock(hive, file, now);

    ReplaceFileAtomically(file, [&](const std::filesystem::path& temporary) {
        auto fail = [&](int error) {
            throw HiveError(HiveFault::System, error, file,
                            std::string("cannot write the new hive: ") + std::strerror(error));
        };
        std::FILE* out = std::fopen(temporary.c_str(), "wb");
        if (out == nullptr) fail(errno);
        if (std::fwrite(hive.data(), 1, hive.size(), out) != hive.size()) {
            const int error = errno;
            std::fclose(out);
            fail(error);
        }
        if (std::fclose(out) != 0) fail(errno);
    });
}

}  // namespace win32::hive
