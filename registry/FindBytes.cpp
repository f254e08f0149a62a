#include "registry/FindBytes.h"

#include <cstring>

namespace {

std::uint8_t UpperAscii(std::uint8_t byte) { return byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte; }

bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length, bool ignoreCase) {
    if (length == 0) return true;
    if (!ignoreCase) return std::memcmp(a, b, length) == 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    }
    return true;
}

// Finds the pattern's first byte, then compares the rest.
std::optional<std::size_t> Find(const std::uint8_t* data, std::size_t dataLength, const std::uint8_t* pattern,
                                std::size_t patternLength, bool ignoreCase) {
    if (patternLength == 0) return 0;
    if (dataLength < patternLength) return std::nullopt;
    const std::uint8_t first = ignoreCase ? UpperAscii(pattern[0]) : pattern[0];
    const std::size_t lastStart = dataLength - patternLength;
    for (std::size_t at = 0; at <= lastStart; ++at) {
        if (ignoreCase) {
            if (UpperAscii(data[at]) != first) continue;
        } else {
            const void* found = std::memchr(data + at, first, lastStart - at + 1);
            if (found == nullptr) return std::nullopt;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
        }
        if (SameBytes(data + at + 1, pattern + 1, patternLength - 1, ignoreCase)) return at;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> FindBytes(const std::uint8_t* data, std::size_t dataLength, const std::uint8_t* pattern,
                                     std::size_t patternLength) {
    return Find(data, dataLength, pattern, patternLength, false);
}

std::optional<std::size_t> FindBytesNoCase(const std::uint8_t* data, std::size_t dataLength,
                                           const std::uint8_t* pattern, std::size_t patternLength) {
    return Find(data, dataLength, pattern, patternLength, true);
}

bool BytesEqual(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength,
                bool ignoreCase) {
    return aLength == bLength && SameBytes(a, b, aLength, ignoreCase);
}
