// Whether the bytes of a file match one of the threat definition's file signatures.
#pragma once

#include "definition/ThreatDefinition.h"

// Tests the signatures in table order against a file of `size` bytes (the low 32 bits of its
// size) seen at `bytes`; only the bytes at the signatures' places are read.
bool MatchesFileSignatures(const std::uint8_t* bytes, DWORD size, const FileSignatureTable& table);
