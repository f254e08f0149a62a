// The contents of generated files and memory: filler, files and memory that carry the threat's
// signatures in plain form (S inverted), and file-protection libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "definition/ThreatDefinition.h"

using Bytes = std::vector<std::uint8_t>;

// Deterministic bytes that depend on `seed`, for the parts of a file that no signature covers.
Bytes FillerBytes(const std::string& seed, std::size_t size);

enum class SignatureChange { None, FlipFirstByte, OneByteShort };

// A file of `size` bytes (0: the set's minimum size) that matches file signature set `set`
// (1-based), or just fails to match it with `change`. Throws std::runtime_error for a set that
// does not exist or a size below the minimum.
Bytes ThreatFileBytes(const FileSignatureTable& table, int set, std::size_t size, SignatureChange change,
                      const std::string& seed);

// The bytes a process holds at the address of process signature set `set` (1-based): as many as
// the signature reads.
Bytes ProcessSignatureBytes(const ProcessSignatureTable& table, int set, const std::string& seed);

// A PE library with one code section that holds the file-protection check, with the worm's
// two-byte patch or as Windows ships it.
Bytes FileProtectionLibrary(bool patched, std::uint32_t timeStamp);

// Where FileProtectionLibrary puts the check, as a file offset.
constexpr std::size_t kFileProtectionCheckOffset = 0x400 + 0x123;
