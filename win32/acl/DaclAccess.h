// What a security descriptor's access list grants the program, by the SIDs of its token.
#pragma once

#include <optional>

#include "machine/TokenConfig.h"
#include "win32/acl.h"

namespace win32 {

// The key rights the descriptor's list grants a process with `token`: the entries are read in
// order, each denying or allowing, for the token's user and enabled groups (deny-only groups
// count for denying entries), what an earlier entry has not decided; generic rights count as the
// key rights they stand for. No list, or none present, grants everything. Administrators own the
// keys of a Windows installation: a token holding that group keeps READ_CONTROL and WRITE_DAC.
// Nothing for a malformed descriptor or list.
std::optional<REGSAM> KeyRightsGranted(const void* descriptor, const ProcessToken& token);

}  // namespace win32
