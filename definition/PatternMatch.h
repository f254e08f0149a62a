// Matching of stored (scrambled) patterns against plain bytes, without ever unscrambling a
// pattern into a buffer.
#pragma once

#include <cstdint>

// True when every position 0..count-1 holds a wildcard or S(range byte) equals the stored byte.
// A count of 0 or less matches.
bool PatternCompare(const std::uint8_t* range, const std::uint8_t* pattern, std::int32_t count);

// The first position in `buffer` where the pattern matches, or null. The pattern's first byte is
// always a literal, even when stored as the wildcard value; a pattern of length 0 never matches.
const std::uint8_t* PatternFind(const std::uint8_t* buffer, const std::uint8_t* pattern,
                                std::uint32_t bufferLength, std::uint32_t patternLength);

// The rule every consumer applies to a window of `windowLength` bytes that may hold the pattern:
// equal lengths compare in place, a longer pattern never matches, a shorter one is searched for.
bool MatchPatternInWindow(const std::uint8_t* window, std::uint32_t windowLength, const std::uint8_t* pattern,
                          std::uint32_t patternLength);
