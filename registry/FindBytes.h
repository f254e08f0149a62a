// Searching raw value data for a pattern; zero bytes are ordinary bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The offset of the first occurrence of `pattern` in `data`; an empty pattern occurs at 0.
std::optional<std::size_t> FindBytes(const std::uint8_t* data, std::size_t dataLength, const std::uint8_t* pattern,
                                     std::size_t patternLength);
// The same, comparing ASCII letters without regard to case.
std::optional<std::size_t> FindBytesNoCase(const std::uint8_t* data, std::size_t dataLength,
                                           const std::uint8_t* pattern, std::size_t patternLength);
// Equal length and equal bytes, ASCII letters compared without regard to case when `ignoreCase`.
bool BytesEqual(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength,
                bool ignoreCase);
