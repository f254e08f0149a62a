#include "hardening/UnpatchedFile.h"

namespace {

std::uint32_t Read32(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

int IsExecutableOlderThan(ExecutableReader& reader, std::uint32_t minimumTimeStamp) {
    constexpr DWORD kMinimumSize = 4096;
    constexpr DWORD kDosHeaderSize = 64;
    constexpr DWORD kNewHeaderSize = 144;
    if (!reader.SeekTo(0) || reader.Size() < kMinimumSize) return 0;
    std::uint8_t dosHeader[kDosHeaderSize];
    if (reader.Read(dosHeader, kDosHeaderSize) != kDosHeaderSize) return 0;
    bool executable = (dosHeader[0] == 'M' && dosHeader[1] == 'Z') || (dosHeader[0] == 'Z' && dosHeader[1] == 'M');
    if (!executable) return 0;
    if (!reader.SeekTo(Read32(dosHeader + 60))) return 0;
    std::uint8_t header[kNewHeaderSize];
    if (reader.Read(header, kNewHeaderSize) != kNewHeaderSize) return 0;
    return Read32(header + 8) < minimumTimeStamp ? 1 : 0;
}
