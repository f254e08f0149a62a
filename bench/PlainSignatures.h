// The threat definition's file signatures turned back into plain bytes, for the benchmark's own
// floor scanner and for the rules of the peer scanners. Only benchmark tools hold these; the
// database and rules they write live in the work folder and are never committed.
#pragma once

#include <cstdint>
#include <vector>

#include "definition/ThreatDefinition.h"

struct PlainPattern {
    bool fromStart = true;  // false: the offset counts back from the end of the file
    std::uint32_t offset = 0;
    std::uint32_t window = 0;               // bytes from the start position that may hold the pattern
    std::vector<std::uint8_t> bytes;        // plain bytes; 0 where `wildcard` is set
    std::vector<bool> wildcard;             // positions that match any byte
};

struct PlainSignature {
    std::uint32_t minimumSize = 0;
    std::vector<PlainPattern> patterns;  // all must match
};

// Every signature of `table` in table order; a slot whose pattern length or window is 0 ends its
// signature's slot list, as the scan reads it.
std::vector<PlainSignature> PlainFileSignatures(const FileSignatureTable& table);
