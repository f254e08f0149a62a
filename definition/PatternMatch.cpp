#include "definition/PatternMatch.h"

#include <cstring>

#include "definition/PatternSubstitution.h"

namespace {

// S as a table: the comparison runs once per scanned byte, so it must not cost arithmetic.
struct ScrambleTable {
    std::uint8_t bytes[256];
    constexpr ScrambleTable() : bytes() {
        for (unsigned plain = 0; plain < 256; ++plain) bytes[plain] = ScrambleByte(static_cast<std::uint8_t>(plain));
    }
};
constexpr ScrambleTable kScramble;

}  // namespace

bool PatternCompare(const std::uint8_t* range, const std::uint8_t* pattern, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (pattern[i] != kPatternWildcard && kScramble.bytes[range[i]] != pattern[i]) return false;
    }
    return true;
}

const std::uint8_t* PatternFind(const std::uint8_t* buffer, const std::uint8_t* pattern,
                                std::uint32_t bufferLength, std::uint32_t patternLength) {
    if (bufferLength == 0) return nullptr;
    const int literal = UnscrambleByte(pattern[0]);
    const std::uint8_t* cursor = buffer;
    std::uint32_t remaining = bufferLength;
    for (;;) {
        auto* found = static_cast<const std::uint8_t*>(std::memchr(cursor, literal, remaining));
        if (found == nullptr) return nullptr;
        std::uint32_t following = remaining - static_cast<std::uint32_t>(found - cursor) - 1;
        // Unsigned on purpose: a pattern length of 0 wraps to the largest count and never fits.
        if (following < patternLength - 1u) return nullptr;
        if (PatternCompare(found + 1, pattern + 1, static_cast<std::int32_t>(patternLength - 1))) return found;
        cursor = found + 1;
        remaining = following;
    }
}

bool MatchPatternInWindow(const std::uint8_t* window, std::uint32_t windowLength, const std::uint8_t* pattern,
                          std::uint32_t patternLength) {
    if (patternLength == windowLength)
        return PatternCompare(window, pattern, static_cast<std::int32_t>(patternLength));
    if (patternLength > windowLength) return false;
    return PatternFind(window, pattern, windowLength, patternLength) != nullptr;
}
