// The accounts every Windows computer has under fixed SIDs, with their names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "win32/security.h"

namespace win32 {

struct WellKnownAccount {
    const char* sid;  // as text, "S-1-5-32-544"
    const char* name;
    const char* domain;
    SID_NAME_USE use;
};

std::optional<WellKnownAccount> WellKnownAccountBySid(std::string_view sidText);
// By the account's name, with or without its domain ("BUILTIN\Administrators"), without regard to case.
std::optional<WellKnownAccount> WellKnownAccountByName(std::string_view name);

}  // namespace win32
