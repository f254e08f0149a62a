// Security identifiers as bytes in Windows' own layout: revision 1, the count of sub-authorities,
// the 48-bit identifier authority (most significant byte first), then the sub-authorities.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace win32 {

using SidBytes = std::vector<BYTE>;

// Reads "S-1-5-32-544"; nothing when the text is no SID.
std::optional<SidBytes> ParseSidText(std::string_view text);
std::string SidText(const BYTE* sid);

// True when `sid` points at a SID of revision 1 with at most 15 sub-authorities.
bool IsWellFormedSid(const void* sid);
size_t SidLength(const void* sid);
bool SameSid(const void* a, const void* b);

}  // namespace win32
