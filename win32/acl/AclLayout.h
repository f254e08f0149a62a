// Reading access lists in their Windows layout: the header, then each entry (type, flags, size,
// access mask, SID) one after the other.
#pragma once

#include <cstddef>
#include <functional>

#include "win32/acl.h"

namespace win32 {

struct AceView {
    BYTE type = 0;
    BYTE flags = 0;
    WORD size = 0;  // of the whole entry
    ACCESS_MASK mask = 0;
    const void* sid = nullptr;  // for the allowed and denied types
};

// Calls `visit` for each entry of a well-formed list in order; false (and nothing visited) for a
// list whose header or entries do not fit its size, or whose SIDs are malformed.
bool ForEachAce(const ACL* acl, const std::function<void(const AceView&)>& visit);

// The bytes an entry of an allowed or denied type takes with `sid`.
std::size_t AceSizeFor(const void* sid);

}  // namespace win32
